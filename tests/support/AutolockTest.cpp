// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Autolock.h"

namespace {

TEST(Autolock, HoldsALockerForItsScope) {
    BLocker locker;
    {
        BAutolock lock(locker);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(locker.IsLocked());
        BAutolock again(&locker); // recursive, as the locker is
        EXPECT_EQ(locker.CountLocks(), 2);
    }
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_EQ(locker.CountLocks(), 0);
}

TEST(Autolock, UnlockEarlyReleasesOnce) {
    BLocker locker;
    locker.Lock(); // held around the guard, so that a second release would show
    {
        BAutolock lock(&locker);
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(locker.CountLocks(), 1);
    }
    EXPECT_EQ(locker.CountLocks(), 1);
    locker.Unlock();
}

TEST(Autolock, AdoptsALockAlreadyHeld) {
    BLocker locker;
    ASSERT_TRUE(locker.Lock());
    {
        BAutolock lock(&locker, std::adopt_lock);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(locker.CountLocks(), 1);
    }
    EXPECT_FALSE(locker.IsLocked());
}

// Stands for a looper that has quit: its Lock fails.
struct Refusing {
    bool Lock() { return false; }
    void Unlock() { unlocks++; }
    int unlocks = 0;
};

TEST(Autolock, NothingToReleaseWhenLockingFails) {
    Refusing gone;
    {
        BAutolock lock(&gone);
        EXPECT_FALSE(lock.IsLocked());
    }
    EXPECT_EQ(gone.unlocks, 0);
    BAutolock none(static_cast<BLocker*>(nullptr));
    EXPECT_FALSE(none.IsLocked());
}

} // namespace
