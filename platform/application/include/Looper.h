// SPDX-License-Identifier: GPL-3.0-or-later
// A message loop: a queue, a thread that empties it, and a lock held while a message is handled.
#pragma once

#include <memory>

#include "Handler.h"
#include "SupportDefs.h"

class BMessage;
class BMessenger;

namespace app_private {
class LooperCore;
}

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    // Only Quit destroys a looper that runs; the destructor is for loopers that never ran.
    ~BLooper() override;

    // Starts the looper's own thread. Returns its id, or an error if it already runs or no
    // thread can be made (then it stays a looper that never ran). From then on the looper
    // belongs to its thread (so it must have been made with new): Quit deletes it.
    virtual thread_id Run();

    // Ends the loop and destroys the looper. Called by its own thread it returns nothing and
    // the object is gone when the handler returns; called by another thread, which must hold
    // the lock, it waits until the looper's thread has ended, then deletes the object.
    virtual void Quit();

    // Asked before the looper quits on B_QUIT_REQUESTED; true lets it quit.
    virtual bool QuitRequested();

    // The hook through which each message reaches its handler. B_QUIT_REQUESTED goes through
    // QuitRequested (and Quit when it agrees); everything else to MessageReceived.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);

    // Queues a copy of the message (or a new one with this what code). Never blocks on the
    // looper's thread. B_BAD_PORT_ID once the looper has quit.
    status_t PostMessage(uint32 command);
    status_t PostMessage(const BMessage* message);

    // The looper's lock; Lock fails (false) once the looper has quit.
    bool Lock();
    void Unlock();
    bool IsLocked() const; // by the calling thread
    // The threads that hold the lock or wait for it.
    int32 CountLockRequests() const;

    thread_id Thread() const; // -1 while not running
    bool IsRunning() const;
    // The message being handled, on the looper's thread; null elsewhere.
    BMessage* CurrentMessage() const;

protected:
    // For BApplication, whose loop runs on the thread that calls its Run.
    app_private::LooperCore& Core() const { return *core_; }

private:
    friend class BMessenger;
    friend class app_private::LooperCore;
    std::shared_ptr<app_private::LooperCore> core_;
};
