// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "Locker.h"
#include "TestSupport.h"

namespace {

TEST(Locker, RecursiveForItsOwner) {
    BLocker lock;
    EXPECT_EQ(lock.CountLockRequests(), 0);
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(lock.CountLocks(), 2);
    // Requests count the threads that hold or wait for the lock, while CountLocks counts the
    // owner's nesting: here 1 against 2.
    EXPECT_EQ(lock.CountLockRequests(), 1) << "one owner, however often it locked";
    lock.Unlock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
}

TEST(Locker, OtherThreadsWaitForTheOwner) {
    BLocker lock;
    lock.Lock();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        lock.Lock();
        acquired = true;
        EXPECT_TRUE(lock.IsLocked());
        lock.Unlock();
    });
    // The other thread is seen waiting, not merely not yet run.
    const bool waiting = testing_support::WaitFor([&] { return lock.CountLockRequests() == 2; });
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole program.
    EXPECT_TRUE(waiting) << "the other thread never waited for the lock";
    EXPECT_FALSE(acquired);
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(lock.CountLockRequests(), 0);
}

TEST(Locker, UnlockFullyAndRelock) {
    BLocker lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    // Gives up all three levels at once and returns how many there were. With one level left, the
    // other thread would block and the join below would never return.
    EXPECT_EQ(lock.UnlockFully(), 3);
    std::thread other([&] {
        lock.Lock();
        lock.Unlock();
    });
    other.join();
    // Takes the count UnlockFully returned, so the nesting is again 3 deep.
    lock.Relock(3);
    EXPECT_EQ(lock.CountLocks(), 3);
    EXPECT_EQ(lock.UnlockFully(), 3);
}

TEST(Locker, UnlockByAnotherThreadIsIgnored) {
    BLocker lock;
    lock.Lock();
    // Had this call counted, the single level would be gone and IsLocked below would be false.
    std::thread other([&] { lock.Unlock(); });
    other.join();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
}

} // namespace
