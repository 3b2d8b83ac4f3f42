// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListView.h"

#include <cmath>

#include "Peer.h"
#include "Window.h"

// Keeps the rows and the selection of a list and mirrors them to the display while the view has a
// peer. Changes made before then stay here until AttachToDisplay replays them. With a peer, Select
// only forwards the request, and selected_ changes once SelectionReported runs, so
// CurrentSelection can lag behind Select.
BListView::BListView(BRect frame, const char* name, std::vector<BListColumn> columns,
                     uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), columns_(std::move(columns)) {}

BListView::~BListView() = default;

void BListView::AddRow(BListRow row) {
    std::vector<BListRow> rows;
    rows.push_back(std::move(row));
    AddRows(std::move(rows));
}

void BListView::AddRows(std::vector<BListRow> rows) {
    if (rows.empty()) {
        return;
    }
    // The display gets a copy, so this must come before the move below empties the texts.
    if (Peer() != nullptr) {
        Peer()->AddListRows(DisplayId(), rows);
    }
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
}

void BListView::MakeEmpty() {
    rows_.clear();
    if (Peer() != nullptr) {
        Peer()->ClearList(DisplayId());
    }
    // Without a peer this resets selected_ here and sends the selection message if a row was
    // selected.
    Select(-1);
}

const BListRow* BListView::RowAt(int32 index) const {
    return index >= 0 && index < CountRows() ? &rows_[std::size_t(index)] : nullptr;
}

void BListView::Select(int32 index) {
    const int32 row = RowAt(index) != nullptr ? index : -1;
    if (Peer() != nullptr) {
        Peer()->SelectListRow(DisplayId(), row); // the display reports it back
    } else if (row != selected_) {
        selected_ = row;
        Send(selectionMessage_.get(), row);
    }
}

void BListView::SetSelectionMessage(BMessage* message) {
    selectionMessage_.reset(message);
}

void BListView::SetInvocationMessage(BMessage* message) {
    invocationMessage_.reset(message);
}

void BListView::AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) {
    std::vector<display::Column> columns;
    for (const BListColumn& column : columns_) {
        columns.push_back({column.title, interface_private::ToAlign(column.align),
                           int(std::lround(column.width))});
    }
    const int32 id = peer.AddList(parentId, Frame(), Name(), std::move(columns), ResizingMode());
    if (!rows_.empty()) {
        peer.AddListRows(id, rows_);
    }
    // The rows must be in the list before one can be selected. A report of this same row equals
    // selected_, so it sends no second message.
    if (selected_ >= 0) {
        peer.SelectListRow(id, selected_);
    }
    Attached(peer, id);
}

void BListView::SelectionReported(int32 row) {
    if (row >= CountRows()) {
        row = -1; // a report from before the rows went
    }
    if (row != selected_) {
        selected_ = row;
        Send(selectionMessage_.get(), row);
    }
}

void BListView::InvocationReported(int32 row) {
    if (RowAt(row) != nullptr) {
        Send(invocationMessage_.get(), row);
    }
}

void BListView::Send(const BMessage* message, int32 row) const {
    if (message == nullptr || Window() == nullptr) {
        return;
    }
    // The stored message is a template: adding to it directly would pile up one more "index" with
    // each send.
    BMessage copy(*message);
    copy.AddInt32("index", row);
    Window()->PostMessage(&copy);
}
