// SPDX-License-Identifier: GPL-3.0-or-later
#include "Peer.h"

#include <algorithm>
#include <cmath>

namespace interface_private {

namespace {

// Translates the interface's rectangles, resizing modes, borders, alignments and window flags into
// the display's types, and forwards view calls to the display window. The Add calls return the id
// the window gives the new view; later calls name the view, or a parent, by that id. Values
// without a counterpart fall back to a neutral one, such as None for an edge rule.
display::Follow::Edge HorizontalEdge(uint32 rule) {
    switch (rule) {
    case kFollowLeft:
        return display::Follow::Left;
    case kFollowRight:
        return display::Follow::Right;
    case kFollowHCenter:
        return display::Follow::HCenter;
    default:
        return display::Follow::None;
    }
}

// A horizontal rule in a vertical place, such as kFollowLeft, gives None, as does any unknown
// value.
display::Follow::Edge VerticalEdge(uint32 rule) {
    switch (rule) {
    case kFollowTop:
        return display::Follow::Top;
    case kFollowBottom:
        return display::Follow::Bottom;
    case kFollowVCenter:
        return display::Follow::VCenter;
    default:
        return display::Follow::None;
    }
}

display::Border ToBorder(border_style border) {
    switch (border) {
    case B_FANCY_BORDER:
        return display::Border::Fancy;
    case B_PLAIN_BORDER:
        return display::Border::Plain;
    case B_NO_BORDER:
        break;
    }
    return display::Border::None;
}

// Untyped and titled windows keep the kind that WindowLook starts with. The flags are negative and
// the look's fields positive, so each test is inverted: flags of 0 give a window that can be
// resized, closed, zoomed and minimized.
display::WindowLook LookFor(window_type type, uint32 flags) {
    display::WindowLook look;
    switch (type) {
    case B_MODAL_WINDOW:
        look.kind = display::WindowLook::Kind::Modal;
        break;
    case B_DOCUMENT_WINDOW:
        look.kind = display::WindowLook::Kind::Document;
        break;
    case B_BORDERED_WINDOW:
        look.kind = display::WindowLook::Kind::Bordered;
        break;
    case B_FLOATING_WINDOW:
        look.kind = display::WindowLook::Kind::Floating;
        break;
    case B_UNTYPED_WINDOW:
    case B_TITLED_WINDOW:
        break;
    }
    // B_OUTLINE_RESIZE only changes how a resize is drawn; the window stays resizable.
    look.resizable = (flags & B_NOT_RESIZABLE) == 0;
    look.closable = (flags & B_NOT_CLOSABLE) == 0;
    look.zoomable = (flags & B_NOT_ZOOMABLE) == 0;
    look.minimizable = (flags & B_NOT_MINIMIZABLE) == 0;
    return look;
}

// Rounds to the nearest pixel, halves away from zero (2.5 gives 3, -2.5 gives -3), where a plain
// cast would cut 9.9 down to 9.
int Pixel(float coordinate) {
    return int(std::lround(coordinate));
}

// Building a std::string from a null pointer is undefined, so null becomes the empty name.
std::string NameOf(const char* name) {
    return name != nullptr ? name : "";
}

} // namespace

display::Align ToAlign(alignment align) {
    switch (align) {
    case B_ALIGN_CENTER:
        return display::Align::Center;
    case B_ALIGN_RIGHT:
        return display::Align::Right;
    case B_ALIGN_LEFT:
        break;
    }
    return display::Align::Left;
}

// Turns inclusive edges into a position and a size, hence the + 1: left 10 and right 19 give a
// width of 10. The edges are rounded before subtracting, so views that share an edge coordinate
// agree on its pixel. An inverted rectangle is held at 0: left 0 and right -5 would otherwise give
// -4.
display::Rect ToDisplay(BRect frame) {
    const int left = Pixel(frame.left);
    const int top = Pixel(frame.top);
    return {left, top, std::max(0, Pixel(frame.right) - left + 1),
            std::max(0, Pixel(frame.bottom) - top + 1)};
}

// Unpacks four bits per edge, from the high end: top, left, bottom, right. 0x1234 ties each edge
// to the parent's same edge, so the view grows with it; in 0x0202 both left and right follow the
// parent's left, so the width stays.
display::Follow ToFollow(uint32 resizingMode) {
    display::Follow follow;
    follow.top = VerticalEdge((resizingMode >> 12) & 0xf);
    follow.left = HorizontalEdge((resizingMode >> 8) & 0xf);
    follow.bottom = VerticalEdge((resizingMode >> 4) & 0xf);
    follow.right = HorizontalEdge(resizingMode & 0xf);
    return follow;
}

int32 ViewPeer::AddPlain(int32 parent, BRect frame, const char* name, uint32 resizingMode) {
    return window_.AddPlain(parent, ToDisplay(frame), NameOf(name), ToFollow(resizingMode));
}

int32 ViewPeer::AddBox(int32 parent, BRect frame, const char* name, uint32 resizingMode,
                       border_style border) {
    return window_.AddBox(parent, ToDisplay(frame), NameOf(name), ToFollow(resizingMode),
                          ToBorder(border));
}

int32 ViewPeer::AddLabel(int32 parent, BRect frame, const char* name, const std::string& text,
                         uint32 resizingMode, alignment align) {
    return window_.AddLabel(parent, ToDisplay(frame), NameOf(name), text, ToFollow(resizingMode),
                            ToAlign(align));
}

void ViewPeer::SetLabelText(int32 label, const std::string& text) {
    window_.SetLabelText(label, text);
}

void ViewPeer::SetToolTip(int32 view, const std::string& text) {
    window_.SetToolTip(view, text);
}

void ViewPeer::SetLabelAlignment(int32 label, alignment align) {
    window_.SetLabelAlignment(label, ToAlign(align));
}

void ViewPeer::SetAccessibleName(int32 view, const std::string& name) {
    window_.SetAccessibleName(view, name);
}

int32 ViewPeer::AddList(int32 parent, BRect frame, const char* name,
                        std::vector<display::Column> columns, uint32 resizingMode) {
    return window_.AddList(parent, ToDisplay(frame), NameOf(name), std::move(columns),
                           ToFollow(resizingMode));
}

// Takes the rows by value: a caller that passes its own vector keeps it, and this copy is moved on
// to the window.
void ViewPeer::AddListRows(int32 list, std::vector<display::Row> rows) {
    window_.AddListRows(list, std::move(rows));
}

void ViewPeer::ClearList(int32 list) {
    window_.ClearList(list);
}

void ViewPeer::SelectListRow(int32 list, int32 row) {
    window_.SelectListRow(list, row);
}

void ViewPeer::Remove(int32 view) {
    window_.RemoveView(view);
}

// views_ is built from window_, so window_ must be declared before it in the class: members are
// initialized in declaration order, whatever the order written here.
WindowPeer::WindowPeer(BRect frame, const std::string& title, window_type type, uint32 flags,
                       display::Window::Callbacks callbacks)
    : window_(ToDisplay(frame), title, LookFor(type, flags), std::move(callbacks)),
      views_(window_) {}

} // namespace interface_private
