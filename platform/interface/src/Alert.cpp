// SPDX-License-Identifier: GPL-3.0-or-later
#include "Alert.h"

#include <optional>

#include "Display.h"

BAlert::BAlert(const char* title, const char* text)
    : title_(title != nullptr ? title : ""), text_(text != nullptr ? text : "") {}

void BAlert::Go(const BMessenger& target, const BMessage* done) {
    std::optional<BMessage> message;
    if (done != nullptr) {
        message = *done;
    }
    // Runs on the display's thread: it posts and returns.
    display::alert::Show(title_, text_, [target, message] {
        if (message) {
            target.SendMessage(&*message);
        }
    });
}
