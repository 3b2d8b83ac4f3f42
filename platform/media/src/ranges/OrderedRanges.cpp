// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrderedRanges.h"

#include "RangeThreads.h"

namespace media_private {

// Threads and one caller share this schedule under a single mutex. Spawned threads wait in Claim
// until Go, then take ascending range numbers and mark each done with Finish. The caller
// alternates Await and Advance, and each Advance frees a slot for claiming. Stop ends the waits in
// Claim and joins.
OrderedRanges::OrderedRanges(int slots, int64 ranges, int reservedThreads)
    : slots_(size_t(slots)), ranges_(ranges), reserved_(reservedThreads) {}

OrderedRanges::~OrderedRanges() {
    Stop();
    ReleaseRangeThreads(reserved_);
}

bool OrderedRanges::Go() {
    if (threads_.size() < 2) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        go_ = true;
    }
    work_.notify_all();
    return true;
}

void OrderedRanges::Stop() {
    {
        // Locked although the flag is atomic: set between a waiter's test and its sleep, it would
        // be missed and the join would hang.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        // False on a repeated Stop, such as the destructor's after an owner's.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

int64 OrderedRanges::Claim() {
    std::unique_lock lock(mutex_);
    const auto allClaimed = [this] { return ranges_ != kUnknown && claimed_ >= ranges_; };
    work_.wait(lock, [&] {
        // With 8 slots and reading_ at 3, range 10 may be claimed; 11 would overwrite slot 3.
        return stopping_ || (go_ && (allClaimed() || claimed_ < reading_ + Slots()));
    });
    if (stopping_ || allClaimed()) {
        return kUnknown;
    }
    const int64 range = claimed_++;
    State& slot = slots_[SlotOf(range)];
    slot.range = range;
    slot.done = false;
    slot.trusted = false;
    return range;
}

void OrderedRanges::SetRanges(int64 ranges) {
    {
        std::lock_guard lock(mutex_);
        ranges_ = ranges;
    }
    work_.notify_all();
    ready_.notify_all();
}

void OrderedRanges::Finish(int64 range, bool trusted) {
    {
        std::lock_guard lock(mutex_);
        State& slot = slots_[SlotOf(range)];
        slot.trusted = trusted;
        slot.done = true;
    }
    ready_.notify_all();
}

OrderedRanges::Ready OrderedRanges::Await() {
    std::unique_lock lock(mutex_);
    const State& slot = slots_[SlotOf(reading_)];
    ready_.wait(lock, [&] {
        // The slot's number must match too: with 8 slots, range 8 finds range 0's done flag until
        // it is claimed.
        return (ranges_ != kUnknown && reading_ >= ranges_) ||
               (slot.range == reading_ && slot.done);
    });
    if (ranges_ != kUnknown && reading_ >= ranges_) {
        return Ready::Finished;
    }
    return slot.trusted ? Ready::Trusted : Ready::Doubted;
}

void OrderedRanges::Advance() {
    {
        std::lock_guard lock(mutex_);
        reading_++;
    }
    work_.notify_all();
}

int64 OrderedRanges::Claimed() {
    std::lock_guard lock(mutex_);
    return claimed_;
}

} // namespace media_private
