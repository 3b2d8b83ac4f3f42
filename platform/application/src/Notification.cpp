// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notification.h"

#include "Display.h"

namespace {

// Turns null into empty text, so SetTitle(nullptr) clears the title and Send then returns
// B_NO_INIT.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

void BNotification::SetGroup(const char* group) {
    group_ = Text(group);
}

void BNotification::SetIconName(const char* name) {
    iconName_ = Text(name);
}

void BNotification::SetDesktopEntry(const char* entry) {
    desktopEntry_ = Text(entry);
}

void BNotification::SetTitle(const char* title) {
    title_ = Text(title);
}

void BNotification::SetContent(const char* content) {
    content_ = Text(content);
}

status_t BNotification::Send() const {
    if (title_.empty()) {
        return B_NO_INIT;
    }
    // The values follow the member order of display::notify::Notification. B_OK means the request
    // was handed over, not that anything was shown.
    display::notify::Send({group_, iconName_, desktopEntry_, title_, content_});
    return B_OK;
}
