// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a lock for as long as it lives: a BLocker's, or that of any object with bool Lock() and
// void Unlock(), a looper or a window among them (the support kit cannot name them: they live
// above it).
#pragma once

#include <mutex>

#include "Locker.h"

class BAutolock {
public:
    explicit BAutolock(BLocker& locker) : BAutolock(&locker) {}
    explicit BAutolock(BLocker* locker) : BAutolock(locker, &UnlockAs<BLocker>) {
        locked_ = locker != nullptr && locker->Lock();
    }
    // A looper's Lock fails once it has quit: check IsLocked before touching it.
    template <typename Lockable>
    explicit BAutolock(Lockable* target) : BAutolock(target, &UnlockAs<Lockable>) {
        locked_ = target != nullptr && target->Lock();
    }
    // Takes over a lock the caller already holds, e.g. one BMessenger::LockTarget took.
    template <typename Lockable>
    BAutolock(Lockable* target, std::adopt_lock_t) : BAutolock(target, &UnlockAs<Lockable>) {
        locked_ = target != nullptr;
    }

    ~BAutolock() { Unlock(); }
    BAutolock(const BAutolock&) = delete;
    BAutolock& operator=(const BAutolock&) = delete;

    bool IsLocked() const { return locked_; }
    // Lets go before the end of the scope; nothing is left to release afterwards.
    void Unlock() {
        if (locked_) {
            locked_ = false;
            unlock_(target_);
        }
    }

private:
    template <typename Lockable> static void UnlockAs(void* target) {
        static_cast<Lockable*>(target)->Unlock();
    }
    BAutolock(void* target, void (*unlock)(void*)) : target_(target), unlock_(unlock) {}

    void* target_;
    void (*unlock_)(void*);
    bool locked_ = false;
};
