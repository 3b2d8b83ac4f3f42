// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive lock that knows its owner, as loopers and windows need.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "SupportDefs.h"

class BLocker {
public:
    BLocker() = default;
    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;

    // Blocks until the calling thread owns the lock; may be taken again by its owner.
    bool Lock();
    // Releases one level of ownership; only the owner may call it.
    void Unlock();
    bool IsLocked() const; // true when the calling thread owns the lock
    int32 CountLocks() const;
    // The threads that hold the lock or wait for it: a waiting thread can be seen to wait.
    int32 CountLockRequests() const;

    // Releases every level the calling thread holds and returns how many; Relock restores them.
    int32 UnlockFully();
    void Relock(int32 count);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int32 count_ = 0;
    int32 waiting_ = 0; // threads blocked in Lock
};
