// SPDX-License-Identifier: GPL-3.0-or-later
#include "Follow.h"

#include <algorithm>
#include <cmath>

namespace display {

namespace {

// How far an edge moves when the parent grows by delta along its axis.
int EdgeShift(Follow::Edge edge, bool horizontal, int delta) {
    switch (edge) {
    case Follow::Right:
        return horizontal ? delta : 0;
    case Follow::Bottom:
        return horizontal ? 0 : delta;
    case Follow::HCenter:
        // Floor rounds the same way for growth and shrinkage: a delta of 3 moves the edge by 1, a
        // delta of -3 by -2, where integer division would give -1.
        return horizontal ? int(std::floor(delta / 2.0)) : 0;
    case Follow::VCenter:
        return horizontal ? 0 : int(std::floor(delta / 2.0));
    case Follow::None:
    case Follow::Left:
    case Follow::Top:
        break;
    }
    return 0;
}

} // namespace

// Each edge moves by itself and the size is what lies between them. With x 10, width 100, left on
// Left, right on Right and dw 50, the edges become 10 and 160, so the width is 150.
Rect Followed(const Rect& frame, const Follow& follow, int dw, int dh) {
    const int left = frame.x + EdgeShift(follow.left, true, dw);
    const int right = frame.x + frame.width + EdgeShift(follow.right, true, dw);
    const int top = frame.y + EdgeShift(follow.top, false, dh);
    const int bottom = frame.y + frame.height + EdgeShift(follow.bottom, false, dh);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

} // namespace display
