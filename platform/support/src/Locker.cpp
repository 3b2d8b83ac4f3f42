// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locker.h"

// A mutex held only briefly guards the owner, the depth and the waiter count, while the lock
// itself is the state count_ > 0. Contenders sleep on released_ until the depth is zero, and the
// release that brings it there wakes one of them. UnlockFully and Relock carry the depth across a
// gap in ownership.
bool BLocker::Lock() {
    std::unique_lock guard(mutex_);
    const auto self = std::this_thread::get_id();
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return true;
    }
    ++waiting_;
    released_.wait(guard, [this] { return count_ == 0; });
    --waiting_;
    owner_ = self;
    count_ = 1;
    return true;
}

void BLocker::Unlock() {
    std::lock_guard guard(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) {
        return; // not ours to release
    }
    if (--count_ == 0) {
        owner_ = {};
        released_.notify_one();
    }
}

bool BLocker::IsLocked() const {
    std::lock_guard guard(mutex_);
    return count_ > 0 && owner_ == std::this_thread::get_id();
}

int32 BLocker::CountLocks() const {
    std::lock_guard guard(mutex_);
    return count_;
}

int32 BLocker::CountLockRequests() const {
    std::lock_guard guard(mutex_);
    return (count_ > 0 ? 1 : 0) + waiting_;
}

int32 BLocker::UnlockFully() {
    std::lock_guard guard(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) {
        return 0;
    }
    const int32 held = count_;
    count_ = 0;
    owner_ = {};
    released_.notify_one();
    return held;
}

void BLocker::Relock(int32 count) {
    if (count <= 0) {
        return;
    }
    // Lock must return before mutex_ is taken again, as that mutex is not recursive. The depth is
    // then overwritten, not added to.
    Lock();
    std::lock_guard guard(mutex_);
    count_ = count;
}
