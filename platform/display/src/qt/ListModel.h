// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of one list view, as a Qt model: the view asks only for the rows it draws.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

#include "Display.h"

namespace display {

// GUI thread only.
class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(std::vector<Column> columns, QObject* parent = nullptr);

    void Append(const std::vector<Row>& rows);
    void Clear();
    // The texts of row, one a column; empty past the last row.
    QStringList RowTexts(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<Column> columns_;
    std::vector<QStringList> rows_;
};

} // namespace display
