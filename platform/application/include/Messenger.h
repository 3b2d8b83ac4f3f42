// SPDX-License-Identifier: GPL-3.0-or-later
// An address to post messages to a looper from any thread.
#pragma once

#include <memory>

#include "SupportDefs.h"

class BLooper;
class BMessage;

namespace app_private {
class LooperCore;
}

class BMessenger {
public:
    BMessenger() = default;
    // Does not own the looper; posting after the looper has quit fails with B_BAD_PORT_ID.
    explicit BMessenger(const BLooper* looper);

    bool IsValid() const; // the looper still runs or may run
    status_t SendMessage(uint32 command) const;
    status_t SendMessage(const BMessage* message) const;
    // Locks the target looper if it still exists: true when the caller now holds its lock
    // (the looper cannot be destroyed until the caller unlocks it).
    bool LockTarget() const;
    // The looper, while it exists; use only under its lock or on its thread.
    BLooper* Target() const;

private:
    std::weak_ptr<app_private::LooperCore> core_;
};
