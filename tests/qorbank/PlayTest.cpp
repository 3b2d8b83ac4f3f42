// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank play as users run it, against a sound server of the test's own whose sink it
// records: the sample named is the sound heard; no server, and SAMPLEs that name nothing, are
// told with their exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "QorbankTesting.h"
#include "SoundServer.h"
#include "TestSupport.h"

namespace {

using namespace qorbank_testing;
using testing_support::FindSound;
using testing_support::PrivateSoundServer;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Plays samples of a small bank through a private sound server and compares what its sink recorded
// with the samples written. The fixture starts a server and writes a fresh bank for each test, and
// the tests choose the server a run reaches by the environment they pass. The sweeps are kept as
// 16-bit values, turned into bytes for the bank and used again as the pattern to find in the
// recording. Failures are run against an address where no server listens, so they need no
// recording.
Bytes AsBytes(const std::vector<std::int16_t>& samples) {
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size()); // little-endian, as a bank holds it
    return bytes;
}

// The environment decides which server the program finds: callers pass the fixture's client
// settings to be heard, or a dead address to fail.
Result Play(const std::vector<std::string>& operands, const std::vector<std::string>& env) {
    std::vector<std::string> args{"play"};
    args.insert(args.end(), operands.begin(), operands.end());
    ProcessOptions options;
    options.environment = env;
    return RunProcess(QORBANK_PROGRAM, args, options);
}

class QorbankPlay : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test plays without a server.
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << "the private sound server did not start:\n"
                                       << server_.Log();
        // The order matters, since positions count from 1: sweeps.wav is sample 2, and the two
        // named "twice" are 3 and 4, which the tests below expect by number.
        WriteBytes(dir_ / "kit.qorbank", Header() + Sample("kick.wav", Sound(2000, 1)) +
                                             Sample("sweeps.wav", AsBytes(sweeps_)) +
                                             Sample("twice", Sound(10, 2)) +
                                             Sample("twice", Sound(10, 3)) + End());
    }

    // Members are destroyed in reverse order, so the server goes before the directory does.
    TempDir dir_;
    PrivateSoundServer server_;
    const std::vector<std::int16_t> sweeps_ = testing_support::TwoSweeps(22050);
};

TEST_F(QorbankPlay, TheSampleNamedIsTheSoundHeard) {
    // The position and the name must lead to the same sample, so both passes expect the same
    // output line.
    for (const std::string sample : {"2", "sweeps.wav"}) {
        SCOPED_TRACE(sample);
        // Recording starts before the program does, or the beginning of the sound could be missed.
        // A new one for each pass keeps the first pass's sound from matching in the second.
        auto recording = server_.Record();
        ASSERT_TRUE(recording->Started());
        const Result played = Play({dir_ / "kit.qorbank", sample}, server_.ClientEnvironment());
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.out,
                  (dir_ / "kit.qorbank").string() + ": played sample 2 \"sweeps.wav\"\n");
        EXPECT_EQ(played.err, "");
        // Played to its end before the program ended: all of it is in the recording already.
        const auto heard = recording->Stop();
        const auto match = FindSound(heard, sweeps_);
        std::printf("qorbank play %s: correlation %.6f, lag %ld frames, sound %zu frames, heard "
                    "%zu frames\n",
                    sample.c_str(), match.correlation, match.lag, match.soundFrames,
                    match.heardFrames);
        // The channels are checked apart, so a good left one can't hide a lost right one.
        EXPECT_GT(match.left, 0.99);
        EXPECT_GT(match.right, 0.99);
        // The length is checked as well as the likeness: a sound of 1000 frames passes with 936 to
        // 1064 heard, but not with a longer piece cut off.
        EXPECT_NEAR(double(match.heardFrames), double(match.soundFrames), 64.0);
    }
}

TEST_F(QorbankPlay, AWholeSampleOfABankCutShortPlays) {
    // There is no end record, and the last 100 bytes are dropped below. At 4 bytes a frame "torn"
    // has 2000 bytes of audio, so the cut stays within it and kick.wav before it is whole.
    const Bytes cut = Header() + Sample("kick.wav", Sound(500, 4)) + Sample("torn", Sound(500));
    WriteBytes(dir_ / "cut.qorbank", Bytes(cut.begin(), cut.end() - 100));
    const Result played = Play({dir_ / "cut.qorbank", "1"}, server_.ClientEnvironment());
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("played sample 1 \"kick.wav\""), std::string::npos) << played.out;
    EXPECT_NE(Play({dir_ / "cut.qorbank", "torn"}, server_.ClientEnvironment()).status, 0);
}

TEST_F(QorbankPlay, WhatCannotBePlayed) {
    WriteBytes(dir_ / "no-bank", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    const std::string kit = dir_ / "kit.qorbank";
    // PULSE_SERVER points the client at a socket path in the temporary directory that nothing
    // creates, so connecting fails whatever server the machine runs.
    const std::vector<std::string> noServer = {"PULSE_SERVER=unix:" + (dir_ / "none").string()};
    struct Case {
        std::vector<std::string> operands;
        std::vector<std::string> env;
        int status;
        std::string says; // on standard error
    };
    // An empty environment in a row stands for noServer. Only the first row names a playable
    // sample, so it alone gets as far as the missing server.
    const std::vector<Case> cases = {
        {{kit, "1"}, noServer, 1, "qorbank play: " + kit + ": No sound server: "},
        {{kit}, {}, 2, "qorbank play: expects a BANK and one SAMPLE"},
        {{kit, "1", "2"}, {}, 2, "expects a BANK and one SAMPLE"},
        {{kit, "5"}, {}, 2, "there is no sample 5: it holds 4 samples"},
        {{kit, "snare.wav"}, {}, 2, "no sample is named \"snare.wav\""},
        {{kit, "twice"}, {}, 2, "2 samples are named \"twice\" (3, 4)"},
        {{dir_ / "no-bank", "1"}, {}, 1, "not a bank file"},
        {{dir_ / "missing", "1"}, {}, 2, "No such file or directory"},
        {{dir_.path(), "1"}, {}, 2, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // The errors of the bank and the SAMPLE come before any server is looked for.
        const Result result = Play(c.operands, c.env.empty() ? noServer : c.env);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // The "played" line must not appear when nothing was played.
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
