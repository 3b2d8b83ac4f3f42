// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt alignment of a display alignment, for labels and list cells alike.
#pragma once

#include <Qt>

#include "Display.h"

namespace display {

inline Qt::Alignment ToQt(Align align) {
    switch (align) {
    case Align::Center:
        return Qt::AlignCenter;
    case Align::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace display
