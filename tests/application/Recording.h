// SPDX-License-Identifier: GPL-3.0-or-later
// Loopers that write down what reaches them, for tests that look from other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Application.h"
#include "Looper.h"
#include "Message.h"
#include "TestSupport.h"

namespace app_testing {

constexpr auto kPatience = std::chrono::seconds(10);

// What codes of the tests' own messages.
constexpr uint32 kPing = four_char_code("PING");
constexpr uint32 kHold = four_char_code("HOLD");    // the handler waits at the gate
constexpr uint32 kQuitNow = four_char_code("QNOW"); // the handler calls Quit, then waits

// One handled message as its handler saw it.
struct Seen {
    uint32 what = 0;
    int32 sequence = -1; // the "sequence" field, when there is one
    int32 sender = -1;   // the "sender" field, when there is one
    std::thread::id thread;
    bool locked = false;  // the looper's lock was held by the handling thread
    bool current = false; // CurrentMessage was the message being handled
};

// Written by handlers, read by the test; outlives the loopers that write to it.
class Log {
public:
    void Add(const Seen& seen) {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
        changed_.notify_all();
    }
    void Destroyed() {
        std::lock_guard lock(mutex_);
        ++destroyed_;
        changed_.notify_all();
    }
    // A QuitRequested call: on which thread, and whether that thread held the looper's lock.
    void Asked(std::thread::id thread, bool locked) {
        std::lock_guard lock(mutex_);
        asks_.push_back({0, -1, -1, thread, locked, false});
        changed_.notify_all();
    }
    std::vector<Seen> Entries() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int DestroyedCount() const {
        std::lock_guard lock(mutex_);
        return destroyed_;
    }
    std::vector<Seen> Asks() const {
        std::lock_guard lock(mutex_);
        return asks_;
    }
    int AskedCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(asks_.size());
    }
    bool WaitForEntries(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= count; });
    }
    bool WaitForDestroyed(int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return destroyed_ >= count; });
    }
    bool WaitForAsked(int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience,
                                 [&] { return static_cast<int>(asks_.size()) >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Seen> seen_;
    std::vector<Seen> asks_;
    int destroyed_ = 0;
};

// Holds a handler until the test opens it.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool WaitUntilEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Waits until count threads hold or wait for the looper's lock: the one in its handler and
// those seen waiting behind it. The looper must not be deleted meanwhile.
inline bool WaitForLockRequests(const BLooper& looper, int32 count) {
    return testing_support::WaitFor(
        [&] { return looper.CountLockRequests() == count; },
        std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
}

inline Seen SeenBy(const BLooper& looper, BMessage* message) {
    Seen seen;
    seen.what = message->what;
    message->FindInt32("sequence", &seen.sequence);
    message->FindInt32("sender", &seen.sender);
    seen.thread = std::this_thread::get_id();
    seen.locked = looper.IsLocked();
    seen.current = looper.CurrentMessage() == message;
    return seen;
}

// Quits when asked unless told to refuse; may post a quit request to the application while it
// is asked, as a document window does when it closes.
class RecordingLooper : public BLooper {
public:
    explicit RecordingLooper(Log& log, Gate* gate = nullptr) : log_(log), gate_(gate) {}
    ~RecordingLooper() override { log_.Destroyed(); }

    void MessageReceived(BMessage* message) override {
        log_.Add(SeenBy(*this, message));
        if (message->what == kHold && gate_ != nullptr) {
            gate_->Wait();
        } else if (message->what == kQuitNow) {
            Quit();
            if (gate_ != nullptr) {
                gate_->Wait(); // quitting, still in the handler
            }
        }
    }

    bool QuitRequested() override {
        log_.Asked(std::this_thread::get_id(), IsLocked());
        if (postQuitToApplication && be_app != nullptr) {
            be_app->PostMessage(B_QUIT_REQUESTED);
        }
        return agree.load();
    }

    std::atomic<bool> agree{true};
    std::atomic<bool> postQuitToApplication{false};

private:
    Log& log_;
    Gate* gate_;
};

inline BMessage Numbered(uint32 what, int32 sender, int32 sequence) {
    BMessage message(what);
    message.AddInt32("sender", sender);
    message.AddInt32("sequence", sequence);
    return message;
}

} // namespace app_testing
