// SPDX-License-Identifier: GPL-3.0-or-later
// The plan that long streams are decoded by in ranges: a few threads claim ranges in order, each
// decodes its range into a slot of its own, and the caller takes the ranges in that same order,
// each once it is decoded, so that what it sees is what one serial pass would give. The codec
// keeps the slots' contents and its own checks; this class only says which range goes where and
// when.
//
// Range r is held in slot r % Slots(). A thread may claim a range while fewer than Slots()
// ranges are claimed past the one the caller reads: a slot is the claiming thread's from Claim
// to Finish, and the caller's from Await until Advance.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "SupportDefs.h"

namespace media_private {

struct RangeCounts {
    int64 started = 0; // streams decoded in ranges
    int64 doubted = 0; // of those, the ones handed back to the serial pass
};

// A codec's counts since the process began, kept for tests.
struct RangeCounters {
    std::atomic<int64> started{0};
    std::atomic<int64> doubted{0};

    RangeCounts Load() const { return {started.load(), doubted.load()}; }
};

class OrderedRanges {
public:
    static constexpr int64 kUnknown = -1;

    // slots for the ranges decoded ahead of the caller; ranges of them in all, or kUnknown
    // until a thread says the stream ended (SetRanges). reservedThreads were counted against
    // the range threads' allowance and are handed back when this is destroyed.
    OrderedRanges(int slots, int64 ranges, int reservedThreads);
    // Stops the threads and joins them.
    ~OrderedRanges();
    OrderedRanges(const OrderedRanges&) = delete;
    OrderedRanges& operator=(const OrderedRanges&) = delete;

    // Starts a thread running work (a callable, moved into the thread); false when no thread
    // could be made.
    template <class Work> bool Spawn(Work&& work) {
        try {
            threads_.emplace_back(std::forward<Work>(work));
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    size_t Threads() const { return threads_.size(); }
    // Lets the threads claim ranges once at least two run: until then they wait, so that
    // nothing is read before the caller knows it will use the ranges. False with fewer: one
    // thread is the serial pass with a detour, and the caller's own is better.
    bool Go();
    // Ends the threads' work and joins them; the caller's calls after it see what was finished.
    void Stop();

    int Slots() const { return int(slots_.size()); }
    size_t SlotOf(int64 range) const { return size_t(range % int64(slots_.size())); }

    // The threads' side. The next range to decode, once its slot is free; kUnknown to stop (on
    // Stop, or when every range is claimed).
    int64 Claim();
    // The stream ended: ranges is the number of them, with none at or past it decoded.
    void SetRanges(int64 ranges);
    // range was decoded into its slot; trusted when every check held.
    void Finish(int64 range, bool trusted);
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

    // The caller's side.
    enum class Ready {
        Trusted,  // range Reading() is decoded and its checks held
        Doubted,  // range Reading() is decoded and a check failed
        Finished, // every range was taken
    };
    // Waits for range Reading() (or the end) to be decoded.
    Ready Await();
    int64 Reading() const { return reading_; }
    // The caller let go of range Reading(): its slot goes to the next range.
    void Advance();
    // Ranges claimed so far: those from Reading() up to it were claimed and not taken.
    int64 Claimed();

private:
    struct State {
        int64 range = -1; // the range it holds or is being decoded into
        bool done = false;
        bool trusted = false;
    };

    std::mutex mutex_;
    std::condition_variable work_;  // a slot came free, the ranges' count is known, go or stop
    std::condition_variable ready_; // a range was decoded
    std::vector<State> slots_;
    int64 ranges_;
    int64 claimed_ = 0;
    int64 reading_ = 0; // written by the caller only, under the lock
    bool go_ = false;
    std::atomic<bool> stopping_{false};
    const int reserved_;

    std::vector<std::thread> threads_;
};

} // namespace media_private
