// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a looper that outlives the BLooper object: its queue, its lock and its state.
// The BLooper holds it by shared_ptr, as does its thread while it runs; messengers hold a
// weak_ptr, so that a message to a looper that has quit fails instead of reaching freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Locker.h"
#include "SupportDefs.h"

class BLooper;
class BMessage;

namespace app_private {

class LooperCore : public std::enable_shared_from_this<LooperCore> {
public:
    // Idle: made, not yet run; messages wait in the queue. Running: messages are handled.
    // Quitting: the loop is ending; nothing more is queued. Dead: the looper is gone or going
    // and its lock can no longer be taken.
    enum class State { Idle, Running, Quitting, Dead };

    // Registers a core for looper, which must outlive it until Forget.
    static std::shared_ptr<LooperCore> Create(BLooper* looper);
    explicit LooperCore(BLooper* looper);
    ~LooperCore();
    LooperCore(const LooperCore&) = delete;
    LooperCore& operator=(const LooperCore&) = delete;

    // The core of a looper that still exists, found without touching the object (which may be
    // gone); null otherwise.
    static std::shared_ptr<LooperCore> Find(const BLooper* looper);
    // Running loopers that have threads of their own (every looper but the application).
    static std::vector<std::shared_ptr<LooperCore>> RunningLoopers();

    // Marks the core as the application's: its loop is the display's, on the GUI thread.
    void MakeApplication();

    status_t Post(const BMessage& message);

    // The looper's lock as its users see it: false once the looper is dead.
    bool LockLooper();
    void UnlockLooper();
    bool IsLockedByCaller() const;
    int32 CountLockRequests() const;

    // Starts the looper's thread.
    thread_id Run();
    // The application's loop on the calling (GUI) thread; returns when it has quit.
    thread_id RunApplication();
    // BLooper::Quit: from the looper's thread, ends the loop after the current message and
    // deletes the looper there; from another thread, which holds the lock, ends the loop,
    // waits for the thread and deletes the looper.
    void Quit();
    // BApplication::Quit: ends the display's loop; the object stays.
    void QuitApplication();
    // The application going away: no lock, message or dispatch from here on.
    void KillApplication();
    // Called by ~BLooper.
    void Forget();

    State CurrentState() const;
    BLooper* Looper() const { return looper_.load(); }
    thread_id Thread() const { return threadId_.load(); }
    bool OnLooperThread() const;
    BMessage* CurrentMessage() const;

    // Waits until every looper thread that ended on its own (Quit from a handler) is finished.
    static void WaitForEndedThreads();

private:
    void Loop();
    std::unique_ptr<BMessage> WaitForMessage();
    void Dispatch(std::unique_ptr<BMessage> message);
    void DispatchOnGui();
    void ScheduleOnGui();
    void DeleteLooper();
    void EndOnOwnThread();
    void FinishEnding();
    void Unregister();

    BLocker lock_;
    std::atomic<BLooper*> looper_;
    std::atomic<thread_id> threadId_{-1};
    std::atomic<std::thread::id> loopThread_{};
    // Touched only on the loop's thread.
    BMessage* current_ = nullptr;
    bool quitOnOwnThread_ = false;

    mutable std::mutex mutex_; // guards what follows
    std::condition_variable wake_;
    std::deque<std::unique_ptr<BMessage>> queue_;
    State state_ = State::Idle;
    bool application_ = false;
    std::thread thread_;
};

} // namespace app_private
