// SPDX-License-Identifier: GPL-3.0-or-later
// An object that receives messages.
#pragma once

#include <string>

#include "SupportDefs.h"

class BLooper;
class BMessage;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    // Called for each message the handler receives; the default drops it.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return looper_; }
    const char* Name() const { return name_.c_str(); }

private:
    friend class BLooper;
    std::string name_;
    BLooper* looper_ = nullptr;
};
