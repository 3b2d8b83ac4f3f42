// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Messenger.h"
#include "Recording.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;

constexpr const char* kTestSignature = "application/x-vnd.Kadrimo-Test";

class RecordingApp : public BApplication {
public:
    explicit RecordingApp(Log& log) : BApplication(kTestSignature), log_(log) {}

    void MessageReceived(BMessage* message) override {
        log_.Add(SeenBy(*this, message));
        BApplication::MessageReceived(message);
    }

private:
    Log& log_;
};

// Runs the application on this (the main) thread while steps run on a worker, which asks the
// application to quit when done. Run must return for the test to end.
void RunWith(BApplication& app, const std::function<void()>& steps) {
    std::thread worker([&] {
        steps();
        be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    });
    EXPECT_GT(app.Run(), 0);
    worker.join();
}

TEST(Application, MessagesFromAWorkerReachMessageReceivedOnTheMainThread) {
    Log log;
    RecordingApp app(log);
    EXPECT_EQ(be_app, &app);
    EXPECT_TRUE(be_app_messenger.IsValid());
    EXPECT_STREQ(app.Signature(), kTestSignature);
    // Posted before Run: handled once it runs.
    const BMessage early = Numbered(kPing, 0, 0);
    ASSERT_EQ(app.PostMessage(&early), B_OK);
    RunWith(app, [&] {
        for (int32 i = 1; i < 50; ++i) {
            const BMessage message = Numbered(kPing, 0, i);
            EXPECT_EQ(be_app_messenger.SendMessage(&message), B_OK);
        }
        EXPECT_TRUE(log.WaitForEntries(50));
    });
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 50u);
    for (int32 i = 0; i < 50; ++i) {
        const Seen& seen = entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(seen.sequence, i);
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
        EXPECT_TRUE(seen.locked);
        EXPECT_TRUE(seen.current);
    }
    // Run has returned: what comes now is refused and never handled.
    EXPECT_EQ(be_app_messenger.SendMessage(kPing), B_BAD_PORT_ID);
    EXPECT_EQ(app.PostMessage(kPing), B_BAD_PORT_ID);
    EXPECT_EQ(log.Entries().size(), 50u);
}

TEST(Application, QuitRequestedAsksEveryRunningLooperUnderItsLock) {
    Log appLog;
    Log loopersLog;
    RecordingApp app(appLog);
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT((new RecordingLooper(loopersLog))->Run(), 0);
    }
    auto* idle = new RecordingLooper(loopersLog); // never runs: not asked, not quit
    RunWith(app, [&] { EXPECT_EQ(app.CountLoopers(), 3); });
    EXPECT_EQ(loopersLog.DestroyedCount(), 3);
    ASSERT_EQ(loopersLog.AskedCount(), 3);
    for (const Seen& ask : loopersLog.Asks()) {
        EXPECT_EQ(ask.thread, std::this_thread::get_id()) << "asked by the application";
        EXPECT_TRUE(ask.locked);
    }
    EXPECT_EQ(app.CountLoopers(), 0);
    idle->Lock();
    idle->Quit();
    EXPECT_EQ(loopersLog.DestroyedCount(), 4);
}

TEST(Application, ALooperThatRefusesKeepsTheApplicationRunning) {
    Log appLog;
    Log looperLog;
    RecordingApp app(appLog);
    auto* looper = new RecordingLooper(looperLog);
    looper->agree = false;
    ASSERT_GT(looper->Run(), 0);
    RunWith(app, [&] {
        ASSERT_EQ(be_app_messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
        ASSERT_TRUE(looperLog.WaitForAsked(1));
        // Handled after the refused request: the application still runs.
        ASSERT_EQ(be_app_messenger.SendMessage(kPing), B_OK);
        ASSERT_TRUE(appLog.WaitForEntries(1));
        EXPECT_EQ(appLog.Entries()[0].what, kPing);
        EXPECT_EQ(looperLog.DestroyedCount(), 0);
        EXPECT_EQ(app.CountLoopers(), 1);
        looper->agree = true; // the worker's quit request now succeeds
    });
    EXPECT_EQ(looperLog.AskedCount(), 2);
    EXPECT_EQ(looperLog.DestroyedCount(), 1);
}

// A looper that posts a quit request to the application while it is asked, as a window does
// when it closes: the second request must neither hang nor quit anything twice.
struct QuitAgain {
    const char* label;
    bool looperClosesFirst; // closed on its own thread before the application asks
};

class ApplicationQuitAgain : public testing::TestWithParam<QuitAgain> {};

TEST_P(ApplicationQuitAgain, RunReturnsAndTheLooperQuitsOnce) {
    Log appLog;
    Log looperLog;
    BMessenger messenger;
    {
        RecordingApp app(appLog);
        auto* looper = new RecordingLooper(looperLog);
        looper->postQuitToApplication = true;
        ASSERT_GT(looper->Run(), 0);
        messenger = BMessenger(looper);
        std::thread closer([&] {
            if (GetParam().looperClosesFirst) {
                EXPECT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
            } else {
                EXPECT_EQ(be_app_messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
            }
        });
        EXPECT_GT(app.Run(), 0);
        closer.join();
    }
    // A looper that quit on its own thread may finish after Run; the application's
    // destructor waits for it.
    EXPECT_EQ(looperLog.DestroyedCount(), 1);
    EXPECT_GE(looperLog.AskedCount(), 1);
    EXPECT_FALSE(messenger.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplicationQuitAgain,
                         testing::Values(QuitAgain{"AskedByTheApplication", false},
                                         QuitAgain{"ClosingItself", true}),
                         [](const testing::TestParamInfo<QuitAgain>& param) {
                             return std::string(param.param.label);
                         });

TEST(Application, TwoApplicationsOneAfterAnother) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Log appLog;
        Log looperLog;
        {
            RecordingApp app(appLog);
            ASSERT_GT((new RecordingLooper(looperLog))->Run(), 0);
            RunWith(app, [&] {
                EXPECT_EQ(be_app_messenger.SendMessage(kPing), B_OK);
                EXPECT_TRUE(appLog.WaitForEntries(1));
            });
            EXPECT_EQ(looperLog.DestroyedCount(), 1);
        }
        EXPECT_EQ(be_app, nullptr);
        EXPECT_FALSE(be_app_messenger.IsValid());
        EXPECT_EQ(appLog.Entries().size(), 1u);
    }
}

TEST(Application, QuitBeforeRunReturnsAtOnceAndTheDestructorQuitsLoopersStillRunning) {
    Log appLog;
    Log looperLog;
    Gate gate;
    std::thread opener;
    {
        RecordingApp app(appLog);
        auto* looper = new RecordingLooper(looperLog, &gate);
        ASSERT_GT(looper->Run(), 0);
        // Busy in a handler when the application goes: the destructor waits for it.
        ASSERT_EQ(looper->PostMessage(kHold), B_OK);
        ASSERT_TRUE(gate.WaitUntilEntered());
        app.Quit();
        EXPECT_GT(app.Run(), 0);
        EXPECT_EQ(app.PostMessage(kPing), B_BAD_PORT_ID);
        // Opened once the destructor is seen waiting for the looper's lock.
        opener = std::thread([&, looper] {
            EXPECT_TRUE(WaitForLockRequests(*looper, 2)) << "the destructor did not wait";
            gate.Open();
        });
    }
    opener.join();
    EXPECT_EQ(looperLog.DestroyedCount(), 1);
    EXPECT_EQ(looperLog.AskedCount(), 0) << "quit, not asked";
    EXPECT_TRUE(appLog.Entries().empty());
}

TEST(Application, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    Log log;
    RecordingApp app(log);
    testing_support::TempDir dir;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> bytes(8192, 'x');
    const ssize_t first = write(fd, bytes.data(), bytes.size());
    const ssize_t second = write(fd, bytes.data(), bytes.size());
    const int error = errno;
    close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(first, 4096) << "written up to the limit";
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, EFBIG);
}

} // namespace
