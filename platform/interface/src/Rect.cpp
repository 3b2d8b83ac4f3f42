// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rect.h"

// Moves a rectangle by shifting opposite edges equally; OffsetToCopy turns the target corner into
// such a shift.
BRect& BRect::OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
}

BRect BRect::OffsetToCopy(float x, float y) const {
    BRect moved = *this;
    moved.OffsetBy(x - left, y - top);
    return moved;
}
