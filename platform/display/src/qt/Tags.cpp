// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tags.h"

namespace display::tags {

int NextSerial() {
    static int next = 0; // GUI thread only
    return ++next;
}

} // namespace display::tags
