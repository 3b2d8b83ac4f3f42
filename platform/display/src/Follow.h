// SPDX-License-Identifier: GPL-3.0-or-later
// The resizing rules of views, the same for every backend.
#pragma once

#include "Display.h"

namespace display {

// Where a view's frame goes when its parent has grown by (dw, dh) since the frame was set.
Rect Followed(const Rect& frame, const Follow& follow, int dw, int dh);

} // namespace display
