// SPDX-License-Identifier: GPL-3.0-or-later
// The termination signals handed to a function on the watch's own thread: each of the three,
// one ignored since the start, one the caller blocked for itself, and after the watch ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SignalWatch.h"

namespace {

// What the watch reported, and on which thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> signals;
    std::vector<std::thread::id> threads;

    void Add(int signal) {
        std::lock_guard lock(mutex);
        signals.push_back(signal);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return signals.size() >= count; });
    }
};

class SignalWatchEach : public ::testing::TestWithParam<int> {};

TEST_P(SignalWatchEach, ArrivesOnTheWatchThreadAndTheProcessLives) {
    const int signal = GetParam();
    Seen seen;
    {
        SignalWatch watch([&](int s) { seen.Add(s); });
        ASSERT_TRUE(watch.Watching());
        ASSERT_EQ(kill(getpid(), signal), 0);
        ASSERT_TRUE(seen.WaitFor(1));
        ASSERT_EQ(kill(getpid(), signal), 0); // and again: the watch goes on after a signal
        ASSERT_TRUE(seen.WaitFor(2));
    }
    EXPECT_EQ(seen.signals, (std::vector<int>{signal, signal}));
    EXPECT_NE(seen.threads[0], std::this_thread::get_id());
}

TEST_P(SignalWatchEach, ActsByDefaultOnceTheWatchHasEnded) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            {
                SignalWatch watch([](int) { std::_Exit(3); });
            }
            raise(signal);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
}

TEST_P(SignalWatchEach, EndByEndsTheProcessByThatSignalEvenWhileBlocked) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            SignalWatch watch([](int) {});
            SignalWatch::EndBy(signal);
        },
        ::testing::KilledBySignal(signal), "");
}

volatile std::sig_atomic_t handled = 0;

TEST_P(SignalWatchEach, ActAsSetRunsTheProgramsHandlerAndBlocksItAgain) {
    const int signal = GetParam();
    handled = 0;
    struct sigaction handler {};
    struct sigaction saved {};
    handler.sa_handler = [](int s) { handled = s; };
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(signal, &handler, &saved), 0);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &only, &before);

    SignalWatch::ActAsSet(signal);
    EXPECT_EQ(handled, signal);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_EQ(sigismember(&after, signal), 1) << "blocked again, as it was";
    sigaction(signal, &saved, nullptr);
}

TEST_P(SignalWatchEach, ActAsSetWithTheDefaultActionEndsTheProcess) {
    const int signal = GetParam();
    EXPECT_EXIT(SignalWatch::ActAsSet(signal), ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Termination, SignalWatchEach, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// The bodies below run in a child process of their own (a death test) and end it with 0
// when all went as expected, so that they may change its signal dispositions and mask.

int IgnoredSignalStaysIgnored() {
    std::signal(SIGHUP, SIG_IGN); // as nohup starts a program
    Seen seen;
    SignalWatch watch([&](int s) { seen.Add(s); });
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGTERM);
    const bool termSeen = seen.WaitFor(1);
    std::lock_guard lock(seen.mutex);
    return termSeen && seen.signals == std::vector<int>{SIGTERM} ? 0 : 1;
}

int NothingWatchedWhenAllAreIgnored() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(s, SIG_IGN);
    }
    SignalWatch watch([](int) { std::_Exit(3); });
    return watch.Watching() ? 1 : 0;
}

int CallersBlockedSignalLeftToTheCaller() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr); // the caller waits for SIGTERM itself
    Seen seen;
    int code = 1;
    {
        SignalWatch watch([&](int s) { seen.Add(s); });
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        const bool seenOne = seen.WaitFor(1);
        sigset_t pending;
        sigpending(&pending);
        std::lock_guard lock(seen.mutex);
        if (seenOne && seen.signals == std::vector<int>{SIGINT} &&
            sigismember(&pending, SIGTERM) == 1) {
            code = 0;
        }
    }
    // Still blocked after the watch: it unblocks only what it blocked.
    const timespec none{0, 0};
    return sigtimedwait(&term, nullptr, &none) == SIGTERM ? code : 2;
}

TEST(SignalWatch, AnIgnoredSignalStaysIgnored) {
    EXPECT_EXIT(std::_Exit(IgnoredSignalStaysIgnored()), ::testing::ExitedWithCode(0), "");
}

TEST(SignalWatch, WatchesNothingWhenAllAreIgnored) {
    EXPECT_EXIT(std::_Exit(NothingWatchedWhenAllAreIgnored()), ::testing::ExitedWithCode(0), "");
}

TEST(SignalWatch, LeavesASignalTheCallerBlockedToTheCaller) {
    EXPECT_EXIT(std::_Exit(CallersBlockedSignalLeftToTheCaller()), ::testing::ExitedWithCode(0),
                "");
}

} // namespace
