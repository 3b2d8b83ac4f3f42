// SPDX-License-Identifier: GPL-3.0-or-later
// Constants of windows and views.
#pragma once

#include "SupportDefs.h"

enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

// Window flags.
constexpr uint32 B_NOT_MOVABLE = 0x00000001;
constexpr uint32 B_NOT_CLOSABLE = 0x00000020;
constexpr uint32 B_NOT_ZOOMABLE = 0x00000040;
constexpr uint32 B_NOT_MINIMIZABLE = 0x00004000;
constexpr uint32 B_NOT_RESIZABLE = 0x00000002;
constexpr uint32 B_OUTLINE_RESIZE = 0x00001000;
constexpr uint32 B_ASYNCHRONOUS_CONTROLS = 0x00080000;

constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

// Resizing modes: for each edge of a view (top, left, bottom, right, four bits each from the
// high end) the edge of the parent it follows.
namespace interface_private {
constexpr uint32 kFollowNone = 0, kFollowTop = 1, kFollowLeft = 2, kFollowBottom = 3,
                 kFollowRight = 4, kFollowHCenter = 5, kFollowVCenter = 6;
constexpr uint32 Rule(uint32 top, uint32 left, uint32 bottom, uint32 right) {
    return (top << 12) | (left << 8) | (bottom << 4) | right;
}
} // namespace interface_private

constexpr uint32 B_FOLLOW_NONE = 0;
constexpr uint32 B_FOLLOW_LEFT = interface_private::Rule(0, 2, 0, 2);            // 0x0202
constexpr uint32 B_FOLLOW_RIGHT = interface_private::Rule(0, 4, 0, 4);           // 0x0404
constexpr uint32 B_FOLLOW_LEFT_RIGHT = interface_private::Rule(0, 2, 0, 4);      // 0x0204
constexpr uint32 B_FOLLOW_H_CENTER = interface_private::Rule(0, 5, 0, 5);        // 0x0505
constexpr uint32 B_FOLLOW_TOP = interface_private::Rule(1, 0, 1, 0);             // 0x1010
constexpr uint32 B_FOLLOW_BOTTOM = interface_private::Rule(3, 0, 3, 0);          // 0x3030
constexpr uint32 B_FOLLOW_TOP_BOTTOM = interface_private::Rule(1, 0, 3, 0);      // 0x1030
constexpr uint32 B_FOLLOW_V_CENTER = interface_private::Rule(6, 0, 6, 0);        // 0x6060
constexpr uint32 B_FOLLOW_ALL_SIDES = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM; // 0x1234
constexpr uint32 B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES;

// View flags.
constexpr uint32 B_FULL_UPDATE_ON_RESIZE = 0x80000000;
constexpr uint32 B_WILL_DRAW = 0x20000000;
constexpr uint32 B_PULSE_NEEDED = 0x10000000;
constexpr uint32 B_NAVIGABLE_JUMP = 0x08000000;
constexpr uint32 B_FRAME_EVENTS = 0x04000000;
constexpr uint32 B_NAVIGABLE = 0x02000000;

// What a window tells its own thread when the user (or ResizeTo) changed its frame: int32
// "width" and "height" as Frame() counts them, or int32 "x" and "y" of the content area.
constexpr uint32 B_WINDOW_RESIZED = four_char_code("_WRS");
constexpr uint32 B_WINDOW_MOVED = four_char_code("_WMV");

enum border_style { B_PLAIN_BORDER, B_FANCY_BORDER, B_NO_BORDER };
enum alignment { B_ALIGN_LEFT, B_ALIGN_RIGHT, B_ALIGN_CENTER };
