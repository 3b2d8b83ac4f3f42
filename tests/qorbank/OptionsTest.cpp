// SPDX-License-Identifier: GPL-3.0-or-later
// The options every command is parsed by: short forms of the common flags, values, "--".
#include <gtest/gtest.h>

#include <filesystem>

#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Runs the real program as a child process and judges it by exit status, standard output and
// standard error, so the parser is tested through the commands themselves. One test compares short
// flags with their long forms and shows what -f changes; the other walks a table of command lines.
// Banks are put together in memory and written to a temporary directory of the test's own.
Result Qorbank(const std::vector<std::string>& args) {
    return RunProcess(QORBANK_PROGRAM, args);
}

TEST(Options, ShortFormsAreTheLongOnes) {
    for (const std::string command : {"build", "list", "verify", "extract", "repair"}) {
        const Result shortHelp = Qorbank({command, "-h"});
        EXPECT_EQ(shortHelp.status, 0);
        EXPECT_EQ(shortHelp.out, Qorbank({command, "--help"}).out);
        EXPECT_NE(shortHelp.out.find("  -h, --help"), std::string::npos) << shortHelp.out;
    }
    TempDir dir;
    WriteBytes(dir / "bank", Header() + Sample("kick", Sound(4)) + End());
    fs::create_directory(dir / "out");
    WriteBytes(dir / "out" / "kick.wav", {'o', 'l', 'd'});
    // This run without -f has to come first: it shows that the old file blocks extraction and
    // keeps its three bytes, so the later success can only be due to -f.
    EXPECT_EQ(Qorbank({"extract", dir / "bank", dir / "out"}).status, 1);
    EXPECT_EQ(ReadBytes(dir / "out" / "kick.wav"), (Bytes{'o', 'l', 'd'}));
    const Result forced = Qorbank({"extract", "-f", dir / "bank", dir / "out"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // 44 bytes of WAV header and 4 frames of 4 bytes make 60, so the old 3-byte file was really
    // replaced.
    EXPECT_EQ(fs::file_size(dir / "out" / "kick.wav"), 44u + 16u);
}

TEST(Options, WhatIsNoOption) {
    TempDir dir;
    WriteBytes(dir / "-bank", Header() + End());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // on standard error
    };
    // The text is searched for as a part of standard error, so a row may give a whole line or just
    // its telling words.
    const std::vector<Case> cases = {
        {{"verify", "-x", "bank"}, 2, "qorbank verify: unknown option -x\n"},
        {{"list", "--json=yes", "bank"}, 2, "unknown option --json=yes"},
        {{"extract", "-q", "bank", "out"}, 2, "unknown option -q"},
        {{"repair", "bank", "--salvage"}, 2, "option --salvage needs OUT"},
        {{"verify", "--", "-bank"}, 0, ""},
        {{"repair", "a", "b"},
         2,
         "qorbank repair: expects one BANK\nTry 'qorbank repair --help'.\n"},
    };
    for (const Case& c : cases) {
        // Index 1 is read unchecked here and below, so a row needs at least two arguments.
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        if (args[1] == "--") {
            args[2] = (dir / "-bank").string();
        }
        const Result run = Qorbank(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

} // namespace
