// SPDX-License-Identifier: GPL-3.0-or-later
#include "Messenger.h"

#include "Looper.h"
#include "LooperCore.h"
#include "Message.h"

using app_private::LooperCore;

// Found through the registry, not through the object: the pointer may be stale.
BMessenger::BMessenger(const BLooper* looper) : core_(LooperCore::Find(looper)) {}

bool BMessenger::IsValid() const {
    // The shared_ptr keeps the core alive for the whole call, even if the looper quits meanwhile.
    const auto core = core_.lock();
    if (!core) {
        return false;
    }
    const LooperCore::State state = core->CurrentState();
    // Idle counts as valid because Post already queues messages before Run.
    return state == LooperCore::State::Idle || state == LooperCore::State::Running;
}

status_t BMessenger::SendMessage(uint32 command) const {
    const BMessage message(command);
    return SendMessage(&message);
}

status_t BMessenger::SendMessage(const BMessage* message) const {
    if (message == nullptr) {
        return B_BAD_VALUE;
    }
    const auto core = core_.lock();
    return core ? core->Post(*message) : B_BAD_PORT_ID;
}

bool BMessenger::LockTarget() const {
    const auto core = core_.lock();
    // True leaves the caller holding the looper's lock, which it must release; false means nothing
    // was locked.
    return core && core->LockLooper();
}

BLooper* BMessenger::Target() const {
    const auto core = core_.lock();
    // Null also once Forget has cleared the pointer, though the core may live on.
    return core ? core->Looper() : nullptr;
}
