// SPDX-License-Identifier: GPL-3.0-or-later
// A list of rows in columns with a heading, one row selected at most, that scrolls itself (no
// scroll view is needed around it). The rows are texts; the display keeps them in one model
// behind one widget and draws only those in sight, so a list of thousands costs no more to
// show than a few.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Message.h"
#include "View.h"

struct BListColumn {
    std::string title;
    alignment align = B_ALIGN_LEFT;
    float width = 0; // pixels; 0 takes the room the other columns leave
};

using BListRow = std::vector<std::string>; // a text for each column

class BListView : public BView {
public:
    BListView(BRect frame, const char* name, std::vector<BListColumn> columns,
              uint32 resizingMode = B_FOLLOW_ALL_SIDES,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS);
    ~BListView() override;

    // Appends rows after the last one. Call with the window locked (or before the view joins a
    // window), as for every call below.
    void AddRow(BListRow row);
    void AddRows(std::vector<BListRow> rows);
    void MakeEmpty();
    int32 CountRows() const { return int32(rows_.size()); }
    // Null past the last row.
    const BListRow* RowAt(int32 index) const;

    // Selects the row at index and scrolls it into sight; -1 (or a row that is not there)
    // selects none.
    void Select(int32 index);
    void DeselectAll() { Select(-1); }
    // The selected row, -1 for none: as the user or Select last left it.
    int32 CurrentSelection() const { return selected_; }

    // Sent to the window, with the row as "index" (-1 for none), when the selection changes:
    // by the user, or by Select. Takes ownership; null sends nothing.
    void SetSelectionMessage(BMessage* message);
    // Sent to the window, with the row as "index", when the user double-clicks a row or
    // presses Enter on it. Takes ownership; null sends nothing.
    void SetInvocationMessage(BMessage* message);

protected:
    void AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) override;

private:
    friend class BWindow;
    // What the display reports, on the window's thread.
    void SelectionReported(int32 row);
    void InvocationReported(int32 row);
    void Send(const BMessage* message, int32 row) const;

    std::vector<BListColumn> columns_;
    std::vector<BListRow> rows_;
    int32 selected_ = -1;
    std::unique_ptr<BMessage> selectionMessage_;
    std::unique_ptr<BMessage> invocationMessage_;
};
