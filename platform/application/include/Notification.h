// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop notification, shown by the desktop's notification service where one runs.
#pragma once

#include <string>

#include "SupportDefs.h"

class BNotification {
public:
    BNotification() = default;

    // The application it comes from, as the desktop names it.
    void SetGroup(const char* group);
    // The name of its icon in the icon theme, and the desktop entry (without ".desktop") of the
    // program it comes from.
    void SetIconName(const char* name);
    void SetDesktopEntry(const char* entry);
    void SetTitle(const char* title);
    // Plain text; each line an item.
    void SetContent(const char* content);

    const char* Title() const { return title_.c_str(); }
    const char* Content() const { return content_.c_str(); }

    // Hands the notification to the service without waiting for it: B_OK once on its way,
    // B_NO_INIT without a title. Where no service runs nothing shows, and nothing else happens.
    status_t Send() const;

private:
    std::string group_;
    std::string iconName_;
    std::string desktopEntry_;
    std::string title_;
    std::string content_;
};
