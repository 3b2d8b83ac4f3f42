// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListModel.h"

#include "Alignment.h"

namespace display {

// Keeps a list's rows as Qt strings and answers a view's questions about cells and headers. Append
// converts the rows once, so data() just looks texts up. Changes to the rows are wrapped in Qt's
// begin and end calls, which attached views need to stay in step.
ListModel::ListModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void ListModel::Append(const std::vector<Row>& rows) {
    if (rows.empty()) {
        return;
    }
    const int first = int(rows_.size());
    // Qt wants the last row included: 3 rows added to 5 are rows 5 to 7. No rows would give a last
    // before the first, hence the early return.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (const Row& row : rows) {
        QStringList texts;
        texts.reserve(qsizetype(columns_.size()));
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            // Short rows are filled with empty texts and extra cells dropped, so data() may index
            // by any valid column.
            texts.append(column < row.size() ? QString::fromStdString(row[column]) : QString());
        }
        rows_.push_back(std::move(texts));
    }
    endInsertRows();
}

void ListModel::Clear() {
    // A reset makes views drop their selection and any indexes they hold.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QStringList ListModel::RowTexts(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : QStringList();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below a cell, so a valid parent has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) ||
        index.column() >= int(columns_.size())) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rows_[std::size_t(index.row())][index.column()];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ToQt(columns_[std::size_t(index.column())].align));
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) {
        return {};
    }
    const Column& column = columns_[std::size_t(section)];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return QString::fromStdString(column.title);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(ToQt(column.align));
    }
    return {};
}

} // namespace display
