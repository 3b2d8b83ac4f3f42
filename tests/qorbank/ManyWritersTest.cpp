// SPDX-License-Identifier: GPL-3.0-or-later
// Twelve `qorbank add` started at once on one bank: each is either refused before it touches
// the bank, because another one writes it, or goes in and says so. What an add counts, checks
// and warns about is taken under the bank's writer lock, so no other add's sample is taken
// for its own, and no add that went in fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

#include "AudioFixtures.h"
#include "BankReader.h"
#include "QorbankTesting.h"
#include "RunningProgram.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::RunningProgram;
using testing_support::TempDir;

constexpr int kWriters = 12;
constexpr int kRounds = 20;

std::vector<std::string> NamesIn(const fs::path& bank) {
    bank::Layout layout;
    std::string error;
    EXPECT_TRUE(bank::ReadBank(bank, layout, error)) << error;
    EXPECT_EQ(layout.verdict, bank::Verdict::WellFormed) << layout.problem;
    std::vector<std::string> names;
    for (const bank::Sample& sample : layout.samples) {
        names.push_back(sample.name);
    }
    return names;
}

TEST(ManyWriters, TwelveAddsAtOnceEachGoInOrAreRefusedWhole) {
    TempDir dir;
    const auto made = audio_fixtures::Make(audio_fixtures::Kind::Stereo16, dir.path());
    // The bank holds one sample of each name an add brings, so that every add that goes in
    // warns of the name, with the positions it found under the lock.
    fs::create_directory(dir / "held");
    std::vector<std::string> build{"build", (dir / "template.qorbank").string()};
    for (int i = 0; i < kWriters; ++i) {
        const fs::path own = dir / ("writer" + std::to_string(i));
        fs::create_directory(own);
        const std::string leaf = "take" + std::to_string(i) + ".wav";
        fs::create_hard_link(made.path, own / leaf);
        fs::create_hard_link(made.path, dir / "held" / leaf);
        build.push_back((dir / "held" / leaf).string());
    }
    const Result built = RunProcess(QORBANK_PROGRAM, build);
    ASSERT_EQ(built.status, 0) << built.err;
    const fs::path bank = dir / "kit.qorbank";

    int wentIn = 0;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::copy_file(dir / "template.qorbank", bank, fs::copy_options::overwrite_existing);
        std::vector<std::unique_ptr<RunningProgram>> adds;
        for (int i = 0; i < kWriters; ++i) {
            const fs::path file =
                dir / ("writer" + std::to_string(i)) / ("take" + std::to_string(i) + ".wav");
            adds.push_back(std::make_unique<RunningProgram>(
                QORBANK_PROGRAM, std::vector<std::string>{"add", bank.string(), file.string()}));
        }
        std::vector<RunningProgram::End> ends;
        for (const auto& add : adds) {
            ends.push_back(add->Wait());
        }

        const std::vector<std::string> names = NamesIn(bank);
        ASSERT_GE(names.size(), std::size_t(kWriters));
        std::size_t added = 0;
        for (int i = 0; i < kWriters; ++i) {
            SCOPED_TRACE("add " + std::to_string(i));
            const RunningProgram::End& end = ends[std::size_t(i)];
            const std::string leaf = "take" + std::to_string(i) + ".wav";
            std::vector<std::size_t> at; // positions of its name, from 1
            for (std::size_t p = 0; p < names.size(); ++p) {
                if (names[p] == leaf) {
                    at.push_back(p + 1);
                }
            }
            ASSERT_TRUE(end.exited) << end.err;
            if (end.code != 0) {
                // Refused before it wrote a byte, for the one reason there is.
                EXPECT_EQ(end.code, 2) << end.err;
                EXPECT_NE(end.err.find(" is open for writing in another program\n"),
                          std::string::npos)
                    << end.err;
                EXPECT_EQ(at.size(), 1u) << "a refused add put nothing in";
                ++refused;
                continue;
            }
            ++wentIn;
            ++added;
            ASSERT_EQ(at.size(), 2u) << end.err;
            // The warning names the position the sample really has and the one it repeats.
            EXPECT_NE(end.err.find("warning: sample " + std::to_string(at[1]) + " \"" + leaf +
                                   "\" has the same name as sample " + std::to_string(at[0])),
                      std::string::npos)
                << end.err;
            const std::regex holds("; it holds ([0-9]+) samples");
            std::smatch found;
            ASSERT_TRUE(std::regex_search(end.err, found, holds)) << end.err;
            EXPECT_EQ(std::stoul(found[1]), at[1]) << "it counts the bank as it left it";
        }
        EXPECT_EQ(names.size(), std::size_t(kWriters) + added);
    }
    std::printf("[figures] %d rounds of %d adds at once: %d went in, %d refused as busy\n", kRounds,
                kWriters, wentIn, refused);
}

} // namespace
