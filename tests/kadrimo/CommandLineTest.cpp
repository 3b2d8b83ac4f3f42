// SPDX-License-Identifier: GPL-3.0-or-later
// kadrimo's command line: banks to open, its help and version without a display, and the usage
// error for anything else.
#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CommandLine.h"
#include "RunningProgram.h"

namespace {

using Action = CommandLine::Action;

TEST(CommandLine, TellsBanksFromOptions) {
    const struct {
        std::vector<std::string> args;
        Action action;
        std::vector<std::string> banks;
        std::string error;
    } cases[] = {
        {{}, Action::Run, {}, ""},
        {{"a.qorbank", "b.qorbank"}, Action::Run, {"a.qorbank", "b.qorbank"}, ""},
        {{"--help"}, Action::Help, {}, ""},
        {{"-h"}, Action::Help, {}, ""},
        {{"a.qorbank", "--version"}, Action::Version, {"a.qorbank"}, ""},
        {{"--verbose"}, Action::Misuse, {}, "kadrimo: unknown option '--verbose'"},
        {{"-x", "a.qorbank"}, Action::Misuse, {}, "kadrimo: unknown option '-x'"},
        // After "--" and for a lone "-", names that look like options are banks.
        {{"--", "-odd.qorbank", "--help"}, Action::Run, {"-odd.qorbank", "--help"}, ""},
        {{"-"}, Action::Run, {"-"}, ""},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(line.error, c.error) << testing::PrintToString(c.args);
        if (c.action == Action::Run) {
            EXPECT_EQ(line.banks, c.banks) << testing::PrintToString(c.args);
        }
    }
}

// The program itself, where no display can be had: xcb without DISPLAY would end it at the
// first touch of Qt.
TEST(CommandLine, HelpAndVersionNeedNoDisplayAndABadOptionExitsTwo) {
    const std::vector<std::string> noDisplay = {
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", KADRIMO_PROGRAM};
    const auto run = [&](const std::string& arg, std::string& out) {
        std::vector<std::string> argv = noDisplay;
        argv.push_back(arg);
        std::vector<std::uint8_t> bytes;
        const int status = audio_fixtures::RunProgram(argv, &bytes);
        out.assign(bytes.begin(), bytes.end());
        return status;
    };
    std::string out;
    EXPECT_EQ(run("--help", out), 0);
    EXPECT_EQ(out.rfind("Usage: kadrimo [BANK...]\n", 0), 0u) << out;
    EXPECT_NE(out.find("--version"), std::string::npos);
    EXPECT_EQ(run("--version", out), 0);
    EXPECT_EQ(out, VersionLine());
    EXPECT_EQ(out.rfind("kadrimo ", 0), 0u);
    EXPECT_EQ(run("--frobnicate", out), 2);
    EXPECT_EQ(out, "") << "the usage error goes to standard error only";

    std::vector<std::string> args(noDisplay.begin() + 1, noDisplay.end());
    args.push_back("--frobnicate");
    testing_support::RunningProgram bad("/usr/bin/env", args);
    const auto end = bad.Wait();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 2);
    EXPECT_EQ(end.err.rfind("kadrimo: unknown option '--frobnicate'\nUsage: kadrimo", 0), 0u)
        << end.err;
}

} // namespace
