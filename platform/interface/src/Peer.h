// SPDX-License-Identifier: GPL-3.0-or-later
// The display side of a window and its views, in the interface kit's own terms.
#pragma once

#include <string>
#include <vector>

#include "Display.h"
#include "InterfaceDefs.h"
#include "Rect.h"

namespace interface_private {

// Pixels covered by a frame whose both ends are included: (0, 0, 9, 9) is 10 x 10 at 0,0.
display::Rect ToDisplay(BRect frame);
display::Follow ToFollow(uint32 resizingMode);
display::Align ToAlign(alignment align);

// What views need of their window's display: making, changing and removing their widgets.
// Every call queues work for the GUI thread and returns at once.
class ViewPeer {
public:
    explicit ViewPeer(display::Window& window) : window_(window) {}

    int32 AddPlain(int32 parent, BRect frame, const char* name, uint32 resizingMode);
    int32 AddBox(int32 parent, BRect frame, const char* name, uint32 resizingMode,
                 border_style border);
    int32 AddLabel(int32 parent, BRect frame, const char* name, const std::string& text,
                   uint32 resizingMode, alignment align);
    void SetLabelText(int32 label, const std::string& text);
    void SetLabelAlignment(int32 label, alignment align);
    void SetToolTip(int32 view, const std::string& text);
    void SetAccessibleName(int32 view, const std::string& name);
    int32 AddList(int32 parent, BRect frame, const char* name, std::vector<display::Column> columns,
                  uint32 resizingMode);
    void AddListRows(int32 list, std::vector<display::Row> rows);
    void ClearList(int32 list);
    void SelectListRow(int32 list, int32 row);
    void Remove(int32 view);

private:
    display::Window& window_;
};

// A window's display: its top-level widget and the views' access to it.
class WindowPeer {
public:
    WindowPeer(BRect frame, const std::string& title, window_type type, uint32 flags,
               display::Window::Callbacks callbacks);

    display::Window& Display() { return window_; }
    ViewPeer& Views() { return views_; }

private:
    display::Window window_;
    ViewPeer views_;
};

} // namespace interface_private
