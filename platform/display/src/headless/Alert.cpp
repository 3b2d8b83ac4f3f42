// SPDX-License-Identifier: GPL-3.0-or-later
// The message box, headless: kept as text until whoever plays the user dismisses it.
#include "Display.h"
#include "Model.h"

namespace display::alert {

void Show(const std::string& title, const std::string& text, std::function<void()> dismissed) {
    loop::Post([title, text, dismissed = std::move(dismissed)] {
        headless::Shown().alerts.push_back(
            headless::AlertModel{headless::NextSerial(), title, text, dismissed});
    });
}

} // namespace display::alert
