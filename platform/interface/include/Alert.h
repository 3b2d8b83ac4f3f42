// SPDX-License-Identifier: GPL-3.0-or-later
// A message for the user in a window of its own with one button, over the application's other
// windows until it is closed.
#pragma once

#include <string>

#include "Message.h"
#include "Messenger.h"

class BAlert {
public:
    BAlert(const char* title, const char* text);

    // Shows the message and returns at once. Once the user has closed it, done (when given) is
    // sent to target.
    void Go(const BMessenger& target, const BMessage* done = nullptr);

private:
    std::string title_;
    std::string text_;
};
