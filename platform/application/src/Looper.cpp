// SPDX-License-Identifier: GPL-3.0-or-later
#include "Looper.h"

#include "AppDefs.h"
#include "LooperCore.h"
#include "Message.h"

// The core registers this address while the looper is still being constructed and starts out Idle,
// so messages posted before Run wait in its queue.
BLooper::BLooper(const char* name) : BHandler(name), core_(app_private::LooperCore::Create(this)) {
    looper_ = this;
}

BLooper::~BLooper() {
    // Forget stops a thread that is still running and leaves the core Dead, so a messenger that
    // still reaches the core gets B_BAD_PORT_ID from Post.
    core_->Forget();
}

thread_id BLooper::Run() {
    return core_->Run();
}

void BLooper::Quit() {
    core_->Quit();
}

bool BLooper::QuitRequested() {
    return true;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message == nullptr || handler == nullptr) {
        return;
    }
    // A quit request is consumed here only when the looper itself is the target; any other handler
    // receives it as an ordinary message.
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested()) {
            // Called from the loop, BLooper::Quit only marks the core Quitting; the looper is
            // deleted after this dispatch returns, so the object is still valid here.
            Quit();
        }
        return;
    }
    handler->MessageReceived(message);
}

status_t BLooper::PostMessage(uint32 command) {
    const BMessage message(command);
    return core_->Post(message);
}

status_t BLooper::PostMessage(const BMessage* message) {
    if (message == nullptr) {
        return B_BAD_VALUE;
    }
    return core_->Post(*message);
}

bool BLooper::Lock() {
    // A copy, so that the core outlives a wait during which the looper quits.
    const std::shared_ptr<app_private::LooperCore> core = core_;
    return core->LockLooper();
}

void BLooper::Unlock() {
    core_->UnlockLooper();
}

bool BLooper::IsLocked() const {
    return core_->IsLockedByCaller();
}

int32 BLooper::CountLockRequests() const {
    return core_->CountLockRequests();
}

thread_id BLooper::Thread() const {
    return core_->Thread();
}

bool BLooper::IsRunning() const {
    return core_->CurrentState() == app_private::LooperCore::State::Running;
}

BMessage* BLooper::CurrentMessage() const {
    return core_->CurrentMessage();
}
