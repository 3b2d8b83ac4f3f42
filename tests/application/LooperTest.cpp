// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Autolock.h"
#include "Messenger.h"
#include "Recording.h"

namespace {

using namespace app_testing;

// A running looper, owned by its thread once it runs; the log and the gate outlive it.
class RunningLooper : public testing::Test {
protected:
    // The looper is made but not started, so a test can queue messages ahead of Run. The messenger
    // is taken here, while the object surely exists, and is what tells later whether it still
    // does.
    void SetUp() override {
        looper = new RecordingLooper(log, &gate);
        messenger = BMessenger(looper);
    }

    // A looper left running by a failed check is quit, so that its thread does not outlive
    // the log.
    void TearDown() override {
        // Opened before the lock is asked for: a handler held at the gate keeps the looper's lock,
        // and LockTarget would wait for it forever. When the looper is already gone LockTarget
        // fails, and the dangling pointer is left alone.
        gate.Open();
        if (messenger.LockTarget()) {
            looper->Quit();
        }
    }

    void Start() { ASSERT_GT(looper->Run(), 0); }

    // Quits the looper from the test's thread, as the application quits a window.
    void QuitFromHere() {
        // Quit is called with the looper's lock held, and LockTarget takes that lock only if the
        // looper still exists.
        ASSERT_TRUE(messenger.LockTarget());
        looper->Quit();
        EXPECT_EQ(log.DestroyedCount(), 1) << "Quit from another thread returns once it is gone";
    }

    // Call it after the looper is destroyed, with staleLooper set beforehand; left null, the last
    // check would only try a messenger without a target.
    void ExpectGone() const {
        EXPECT_FALSE(messenger.IsValid());
        EXPECT_EQ(messenger.SendMessage(kPing), B_BAD_PORT_ID);
        EXPECT_FALSE(messenger.LockTarget());
        EXPECT_EQ(messenger.Target(), nullptr);
        // A messenger made from the stale pointer finds nothing, without reading the object.
        EXPECT_FALSE(BMessenger(staleLooper).IsValid());
    }

    Log log;
    Gate gate;
    RecordingLooper* looper = nullptr;
    // The looper's address, copied before a quit and used for nothing but making a messenger from
    // it.
    const BLooper* staleLooper = nullptr;
    BMessenger messenger;
};

TEST_F(RunningLooper, HandlesMessagesInOrderOnItsOwnThreadUnderItsLock) {
    EXPECT_EQ(looper->Thread(), -1);
    EXPECT_FALSE(looper->IsRunning());
    // Posted before Run: they wait for it.
    for (int32 i = 0; i < 5; ++i) {
        const BMessage message = Numbered(kPing, 0, i);
        ASSERT_EQ(looper->PostMessage(&message), B_OK);
    }
    const thread_id id = looper->Run();
    ASSERT_GT(id, 0);
    EXPECT_EQ(looper->Thread(), id);
    EXPECT_TRUE(looper->IsRunning());
    EXPECT_LT(looper->Run(), 0) << "a looper runs once";
    // Sequences 0 to 4 were queued before Run and 5 to 199 follow from here, so entry i must carry
    // sequence i across the start.
    for (int32 i = 5; i < 200; ++i) {
        const BMessage message = Numbered(kPing, 0, i);
        ASSERT_EQ(messenger.SendMessage(&message), B_OK);
    }
    ASSERT_TRUE(log.WaitForEntries(200));
    const auto entries = log.Entries();
    for (int32 i = 0; i < 200; ++i) {
        const Seen& seen = entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(seen.sequence, i);
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.thread, entries.front().thread) << "one thread handles them all";
        EXPECT_TRUE(seen.locked);
        EXPECT_TRUE(seen.current);
    }
    EXPECT_FALSE(looper->IsLocked()) << "held by the looper's thread, not by this one";
    EXPECT_EQ(looper->CurrentMessage(), nullptr) << "null off the looper's thread";
    // Copied while the looper still exists, for ExpectGone below.
    staleLooper = looper;
    QuitFromHere();
    ExpectGone();
}

TEST_F(RunningLooper, EachSendersMessagesArriveInTheOrderSent) {
    Start();
    constexpr int32 kSenders = 4;
    constexpr int32 kEach = 250;
    std::vector<std::thread> senders;
    for (int32 sender = 0; sender < kSenders; ++sender) {
        // sender is captured by value, since the loop changes it while the threads started earlier
        // still run.
        senders.emplace_back([this, sender] {
            for (int32 i = 0; i < kEach; ++i) {
                const BMessage message = Numbered(kPing, sender, i);
                EXPECT_EQ(messenger.SendMessage(&message), B_OK);
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    ASSERT_TRUE(log.WaitForEntries(kSenders * kEach));
    // The next sequence due from each sender, starting at 0. Senders may interleave freely, but a
    // lost, repeated or swapped message fails: after 0 and 1 from one sender, a 3 meets an
    // expected 2.
    std::map<int32, int32> next;
    for (const Seen& seen : log.Entries()) {
        EXPECT_EQ(seen.sequence, next[seen.sender]++) << "sender " << seen.sender;
    }
    EXPECT_EQ(next.size(), std::size_t(kSenders));
    QuitFromHere();
}

TEST_F(RunningLooper, LockFromAnotherThreadWaitsWhileAHandlerRuns) {
    Start();
    ASSERT_EQ(looper->PostMessage(kHold), B_OK);
    // Once the gate is entered the handler holds the lock, so the thread started below cannot get
    // it first.
    ASSERT_TRUE(gate.WaitUntilEntered());
    std::atomic<bool> acquired{false};
    std::thread locker([&] {
        ASSERT_TRUE(messenger.LockTarget());
        acquired = true;
        looper->Unlock();
    });
    // Two requests are the handler's own hold and the locker's wait. Without this step acquired
    // could be false merely because the locker had not started yet.
    EXPECT_TRUE(WaitForLockRequests(*looper, 2)) << "the other thread never waited";
    EXPECT_FALSE(acquired) << "the handler still holds the lock";
    gate.Open();
    locker.join();
    EXPECT_TRUE(acquired);
    QuitFromHere();
}

TEST_F(RunningLooper, QuitFromItsOwnHandlerDropsWhatIsStillQueued) {
    // Queued before Run, so that the message after the quit is surely waiting.
    ASSERT_EQ(looper->PostMessage(kQuitNow), B_OK);
    ASSERT_EQ(looper->PostMessage(kPing), B_OK);
    Start();
    ASSERT_TRUE(gate.WaitUntilEntered());
    // The handler is held at the gate with its quit already begun, so a post is refused although
    // the object still exists.
    EXPECT_EQ(looper->PostMessage(kPing), B_BAD_PORT_ID) << "quitting takes no more";
    // A thread that waits for the lock meanwhile finds the looper gone.
    std::atomic<int> lockAnswer{-1};
    // The answer starts at -1, so 0 shows that LockTarget returned and refused, whether it was
    // called before or after the gate opened.
    std::thread locker([&] { lockAnswer = messenger.LockTarget() ? 1 : 0; });
    staleLooper = looper;
    gate.Open();
    // The looper ends on its own thread here, so the test waits through the log, which outlives
    // it.
    ASSERT_TRUE(log.WaitForDestroyed(1));
    locker.join();
    EXPECT_EQ(lockAnswer, 0);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].what, kQuitNow);
    ExpectGone();
}

TEST_F(RunningLooper, QuitFromAnotherThreadDropsWhatIsStillQueued) {
    Start();
    // Held from before the posts until Quit, so no handler can run in between and the log must
    // stay empty.
    ASSERT_TRUE(messenger.LockTarget());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(looper->PostMessage(kPing), B_OK);
    }
    staleLooper = looper;
    looper->Quit(); // the looper's thread may have taken one and wait for the lock
    EXPECT_EQ(log.DestroyedCount(), 1);
    EXPECT_TRUE(log.Entries().empty());
    ExpectGone();
}

TEST_F(RunningLooper, QuitRequestedDecidesWhetherItQuits) {
    Start();
    looper->agree = false;
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // Queued behind the quit request: once this message is logged the refusal is over, so the asks
    // can be read without another wait.
    ASSERT_EQ(messenger.SendMessage(kPing), B_OK);
    ASSERT_TRUE(log.WaitForEntries(1)) << "still running after refusing";
    ASSERT_EQ(log.AskedCount(), 1);
    EXPECT_TRUE(log.Asks()[0].locked);
    EXPECT_EQ(log.Asks()[0].thread, log.Entries()[0].thread) << "asked on its own thread";
    EXPECT_TRUE(messenger.IsValid());

    looper->agree = true;
    // Copied before the request is sent, because the looper may delete itself at any moment
    // afterwards.
    staleLooper = looper;
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    ASSERT_TRUE(log.WaitForDestroyed(1));
    EXPECT_EQ(log.AskedCount(), 2);
    ExpectGone();
}

TEST_F(RunningLooper, QuitBeforeItRanDeletesItAndDropsItsMessages) {
    ASSERT_EQ(looper->PostMessage(kPing), B_OK);
    EXPECT_TRUE(messenger.IsValid()) << "a looper that may still run";
    staleLooper = looper;
    // No thread was started, so the quit destroys the looper without one, along with the queued
    // message.
    QuitFromHere();
    EXPECT_TRUE(log.Entries().empty());
    ExpectGone();
}

TEST(Looper, OneThatNeverRanIsDestroyedByItsOwner) {
    Log log;
    BMessenger messenger;
    {
        // A unique_ptr may own this looper because it never runs; after Run its own thread would
        // delete it.
        auto looper = std::make_unique<RecordingLooper>(log);
        messenger = BMessenger(looper.get());
        EXPECT_EQ(looper->PostMessage(kPing), B_OK);
        EXPECT_TRUE(looper->Lock());
        EXPECT_TRUE(looper->IsLocked());
        looper->Unlock();
    }
    EXPECT_EQ(log.DestroyedCount(), 1);
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage(kPing), B_BAD_PORT_ID);
    // Messengers without a target answer with the same error as one whose looper is gone.
    EXPECT_EQ(BMessenger().SendMessage(kPing), B_BAD_PORT_ID);
    EXPECT_EQ(BMessenger(nullptr).Target(), nullptr);
}

TEST(Looper, AnAutolockHoldsItsLockForItsScope) {
    Log log;
    // It can live on the stack since it is never run and never told to quit.
    RecordingLooper looper(log);
    {
        BAutolock lock(&looper);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(looper.IsLocked());
    }
    EXPECT_FALSE(looper.IsLocked());
}

} // namespace
