// SPDX-License-Identifier: GPL-3.0-or-later
// Rectangles in view coordinates. Both ends are included: BRect(0, 0, 9, 9) covers 10 x 10
// pixels, so its Width() is 9.
#pragma once

#include "SupportDefs.h"

class BRect {
public:
    float left = 0, top = 0, right = -1, bottom = -1; // the default rectangle is invalid

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr int32 IntegerWidth() const { return int32(right - left); }
    constexpr int32 IntegerHeight() const { return int32(bottom - top); }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr bool operator==(const BRect&) const = default;

    BRect& OffsetBy(float dx, float dy);
    BRect OffsetToCopy(float x, float y) const;
};
