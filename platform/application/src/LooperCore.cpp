// SPDX-License-Identifier: GPL-3.0-or-later
#include "LooperCore.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Autolock.h"
#include "Display.h"
#include "Errors.h"
#include "Looper.h"
#include "Message.h"

namespace app_private {

namespace {

// Every looper that exists, so that a messenger can be made from a pointer that may be stale
// and the application can ask each running looper to quit.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<LooperCore>> cores;
};

// Both tables below are made once and never destroyed: a looper that quit from its handler
// ends on a detached thread, which may still be finishing while the process exits and runs
// the destructors of statics.
Registry& registry() {
    static Registry& r = *new Registry;
    return r;
}

// Threads of loopers that quit from a handler: detached, they finish on their own after
// deleting their looper. Counted from the Quit call to the end of the looper's deletion.
struct EndedThreads {
    std::mutex mutex;
    std::condition_variable finished;
    int unfinished = 0;
};

EndedThreads& endedThreads() {
    static EndedThreads& e = *new EndedThreads;
    return e;
}

std::atomic<thread_id> nextThreadId{1};

} // namespace

LooperCore::LooperCore(BLooper* looper) : looper_(looper) {}

LooperCore::~LooperCore() = default;

std::shared_ptr<LooperCore> LooperCore::Create(BLooper* looper) {
    auto core = std::make_shared<LooperCore>(looper);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.cores.push_back(core);
    return core;
}

std::shared_ptr<LooperCore> LooperCore::Find(const BLooper* looper) {
    if (looper == nullptr) {
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.cores) {
        auto core = weak.lock();
        if (core && core->Looper() == looper) {
            return core;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<LooperCore>> LooperCore::RunningLoopers() {
    std::vector<std::shared_ptr<LooperCore>> running;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.cores) {
        auto core = weak.lock();
        if (!core) {
            continue;
        }
        std::lock_guard coreLock(core->mutex_);
        if (!core->application_ && core->state_ == State::Running) {
            running.push_back(std::move(core));
        }
    }
    return running;
}

void LooperCore::Unregister() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.cores, [this](const std::weak_ptr<LooperCore>& weak) {
        const auto core = weak.lock();
        return !core || core.get() == this;
    });
}

void LooperCore::MakeApplication() {
    std::lock_guard lock(mutex_);
    application_ = true;
}

LooperCore::State LooperCore::CurrentState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool LooperCore::OnLooperThread() const {
    const std::thread::id loopThread = loopThread_.load();
    return loopThread != std::thread::id{} && loopThread == std::this_thread::get_id();
}

BMessage* LooperCore::CurrentMessage() const {
    return OnLooperThread() ? current_ : nullptr;
}

// --- Posting and locking ---------------------------------------------------------------------

status_t LooperCore::Post(const BMessage& message) {
    auto copy = std::make_unique<BMessage>(message);
    std::lock_guard lock(mutex_);
    if (state_ == State::Quitting || state_ == State::Dead) {
        return B_BAD_PORT_ID;
    }
    queue_.push_back(std::move(copy));
    if (!application_) {
        wake_.notify_one();
    } else if (state_ == State::Running) {
        // One task per message; each handles the oldest waiting one. Before Run the messages
        // only wait: Run schedules them.
        ScheduleOnGui();
    }
    return B_OK;
}

bool LooperCore::LockLooper() {
    lock_.Lock();
    if (CurrentState() == State::Dead) {
        lock_.Unlock();
        return false;
    }
    return true;
}

void LooperCore::UnlockLooper() {
    lock_.Unlock();
}

bool LooperCore::IsLockedByCaller() const {
    return lock_.IsLocked();
}

int32 LooperCore::CountLockRequests() const {
    return lock_.CountLockRequests();
}

// --- A looper's own thread -------------------------------------------------------------------

thread_id LooperCore::Run() {
    std::lock_guard lock(mutex_);
    if (application_ || state_ != State::Idle) {
        return B_NOT_ALLOWED;
    }
    state_ = State::Running;
    const thread_id id = nextThreadId++;
    threadId_.store(id);
    // The thread waits for mutex_ before it reads anything, so it sees thread_ assigned.
    try {
        thread_ = std::thread([self = shared_from_this()] { self->Loop(); });
    } catch (const std::system_error& error) {
        // No thread to be had (a process limit): the looper stays as it was, never run.
        state_ = State::Idle;
        threadId_.store(-1);
        return status_from_errno(error.code().value());
    }
    loopThread_.store(thread_.get_id());
    return id;
}

std::unique_ptr<BMessage> LooperCore::WaitForMessage() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return state_ != State::Running || !queue_.empty(); });
    if (state_ != State::Running) {
        return nullptr;
    }
    std::unique_ptr<BMessage> message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

void LooperCore::Dispatch(std::unique_ptr<BMessage> message) {
    BLooper* looper = Looper();
    current_ = message.get();
    looper->DispatchMessage(message.get(), looper);
    current_ = nullptr;
}

void LooperCore::Loop() {
    for (;;) {
        std::unique_ptr<BMessage> message = WaitForMessage();
        if (!message) {
            return; // quit by another thread, which deletes the looper
        }
        lock_.Lock();
        if (CurrentState() != State::Running) {
            lock_.Unlock(); // the message is dropped with the looper
            return;
        }
        Dispatch(std::move(message));
        switch (CurrentState()) {
        case State::Quitting: // Quit from the handler
            EndOnOwnThread();
            return;
        case State::Dead: // quit by another thread while the handler had let go of the lock
            if (quitOnOwnThread_) {
                FinishEnding();
            }
            return;
        default:
            lock_.Unlock();
        }
    }
}

// On the looper's thread, under the lock, after the handler that called Quit returned.
void LooperCore::EndOnOwnThread() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::Dead;
        queue_.clear();
        thread_.detach();
    }
    DeleteLooper();
    loopThread_.store(std::thread::id{});
    threadId_.store(-1);
    // Whoever waits for the lock now finds the looper dead.
    lock_.UnlockFully();
    FinishEnding();
}

void LooperCore::FinishEnding() {
    EndedThreads& ended = endedThreads();
    std::lock_guard lock(ended.mutex);
    if (--ended.unfinished == 0) {
        ended.finished.notify_all();
    }
}

void LooperCore::WaitForEndedThreads() {
    EndedThreads& ended = endedThreads();
    std::unique_lock lock(ended.mutex);
    ended.finished.wait(lock, [&] { return ended.unfinished == 0; });
}

void LooperCore::Quit() {
    if (OnLooperThread()) {
        if (CurrentState() != State::Running) {
            return;
        }
        // Counted before the state changes: whoever no longer finds this looper running
        // (the application's destructor) finds its thread among those still ending.
        EndedThreads& ended = endedThreads();
        {
            std::lock_guard lock(ended.mutex);
            ++ended.unfinished;
        }
        quitOnOwnThread_ = true;
        std::lock_guard lock(mutex_);
        state_ = State::Quitting; // the loop ends once the handler returns
        return;
    }
    // The looper's deletion below drops its reference to this core.
    const auto self = shared_from_this();
    if (!lock_.IsLocked() && !LockLooper()) {
        return; // already gone
    }
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        // Dead before the lock is let go: whoever takes it next sees a looper that is gone.
        state_ = State::Dead;
        queue_.clear();
        thread = std::move(thread_);
        wake_.notify_all();
    }
    lock_.UnlockFully();
    if (thread.joinable()) {
        thread.join();
    }
    loopThread_.store(std::thread::id{});
    threadId_.store(-1);
    DeleteLooper();
}

// Deletes the looper, which was made with new and has belonged to its thread since Run, as the
// owner below goes out of scope; ~BLooper forgets this core. The caller keeps the core alive.
void LooperCore::DeleteLooper() {
    const std::unique_ptr<BLooper> owner(Looper());
}

void LooperCore::Forget() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        state_ = State::Dead;
        queue_.clear();
        if (thread_.joinable()) {
            // Deleted while running instead of quit: stop the thread before the object goes.
            thread = std::move(thread_);
            wake_.notify_all();
        }
    }
    if (thread.joinable()) {
        lock_.UnlockFully();
        thread.join();
    }
    Unregister();
    looper_.store(nullptr);
    threadId_.store(-1);
}

// --- The application's loop, on the GUI thread ------------------------------------------------

thread_id LooperCore::RunApplication() {
    if (!display::loop::OnGuiThread()) {
        return B_NOT_ALLOWED;
    }
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Quitting) {
            threadId_.store(nextThreadId++);
            return threadId_.load(); // quit before it ran
        }
        if (!application_ || state_ != State::Idle) {
            return B_NOT_ALLOWED;
        }
        state_ = State::Running;
        threadId_.store(nextThreadId++);
        loopThread_.store(std::this_thread::get_id());
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            ScheduleOnGui();
        }
    }
    display::loop::Run();
    std::lock_guard lock(mutex_);
    if (state_ != State::Dead) {
        state_ = State::Quitting; // messages posted from now on are refused
    }
    queue_.clear();
    return threadId_.load();
}

// One task on the display's loop, which handles the oldest waiting message if the core still
// exists by then.
void LooperCore::ScheduleOnGui() {
    display::loop::Post([weak = weak_from_this()] {
        if (auto core = weak.lock()) {
            core->DispatchOnGui();
        }
    });
}

void LooperCore::DispatchOnGui() {
    BAutolock held(lock_);
    std::unique_ptr<BMessage> message;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Running && !queue_.empty()) {
            message = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (message) {
        Dispatch(std::move(message));
    }
}

void LooperCore::QuitApplication() {
    bool endLoop = false;
    {
        std::lock_guard lock(mutex_);
        endLoop = state_ == State::Running;
        if (state_ == State::Running || state_ == State::Idle) {
            state_ = State::Quitting;
        }
    }
    if (endLoop) {
        display::loop::Quit();
    }
}

void LooperCore::KillApplication() {
    lock_.Lock();
    {
        std::lock_guard lock(mutex_);
        state_ = State::Dead;
        queue_.clear();
    }
    loopThread_.store(std::thread::id{});
    lock_.UnlockFully();
}

} // namespace app_private
