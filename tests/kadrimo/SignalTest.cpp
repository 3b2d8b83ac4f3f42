// SPDX-License-Identifier: GPL-3.0-or-later
// Kadrimo asked to end by a signal (Ctrl+C in its terminal, kill, a logout) completes its bank
// as closing the window does, then ends by that signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "AudioFixtures.h"
#include "BankParse.h"
#include "RunningProgram.h"
#include "TestSupport.h"
#include "TheApp.h"

namespace {

using testing_support::ReadBytes;
using testing_support::RunningProgram;
using testing_support::TempDir;

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

class SignalToKadrimo : public ::testing::TestWithParam<int> {};

TEST_P(SignalToKadrimo, CompletesTheOpenBankThenEndsByTheSignal) {
    const int signal = GetParam();
    TempDir dir;
    constexpr int64_t kFrames = 4410;
    audio_fixtures::WriteWav(dir / "tone.wav", {},
                             audio_fixtures::SignalBytes16(kFrames, 2, 44100));

    RunningProgram kadrimo(DRIVEN_KADRIMO, {dir.path().string(), "kit.qorbank", (dir / "tone.wav")},
                           kOffscreen);
    ASSERT_TRUE(kadrimo.WaitForLines("ready", 1)) << kadrimo.Wait().err;
    kadrimo.Signal(signal);
    const RunningProgram::End end = kadrimo.Wait();
    EXPECT_FALSE(end.exited) << end.err;
    EXPECT_EQ(end.code, signal) << end.err;

    const auto bank = app_testing::ParseBank(ReadBytes(dir / "kit.qorbank"));
    ASSERT_TRUE(bank.has_value());
    EXPECT_TRUE(bank->complete) << "the end record is written";
    EXPECT_EQ(bank->trailing, 0u);
    ASSERT_EQ(bank->samples.size(), 1u);
    EXPECT_EQ(bank->samples[0].name, "tone.wav");
    EXPECT_EQ(bank->samples[0].sound, audio_fixtures::SignalBytes16(kFrames, 2, 44100));
    const bool typed =
        testing_support::ReadXattr(dir / "kit.qorbank", "user.mime_type") == "audio/QOR-Bank";
    EXPECT_TRUE(typed);
    std::printf("[figures] %s to Kadrimo with a bank open: ended by it %s, bank complete %s\n",
                sigabbrev_np(signal), !end.exited && end.code == signal ? "yes" : "no",
                bank->complete && bank->trailing == 0 && bank->samples.size() == 1 && typed ? "yes"
                                                                                            : "no");
}

TEST_P(SignalToKadrimo, WithoutABankEndsByTheSignalAndCreatesNothing) {
    const int signal = GetParam();
    TempDir dir;
    RunningProgram kadrimo(DRIVEN_KADRIMO, {}, kOffscreen);
    ASSERT_TRUE(kadrimo.WaitForLines("ready", 1)) << kadrimo.Wait().err;
    kadrimo.Signal(signal);
    const RunningProgram::End end = kadrimo.Wait();
    EXPECT_FALSE(end.exited) << end.err;
    EXPECT_EQ(end.code, signal) << end.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A program that constructs the application but never runs its loop (the import fuzzer) has
// no one to take a quit request: the signal acts as it would without the application.
TEST_P(SignalToKadrimo, OutsideTheLoopActsByDefault) {
    const int signal = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts Qt's threads afresh
    EXPECT_EXIT(
        {
            TheApp app(kSignature);
            kill(getpid(), signal);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Termination, SignalToKadrimo, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

} // namespace
