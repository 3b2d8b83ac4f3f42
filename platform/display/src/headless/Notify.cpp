// SPDX-License-Identifier: GPL-3.0-or-later
// Notifications, headless: there is no desktop to show them.
#include "Display.h"

namespace display::notify {

void Send(Notification) {}

} // namespace display::notify
