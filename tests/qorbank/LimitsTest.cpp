// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build under tight process limits, and the libraries it loads: without a window it
// needs no display, so it starts none, and a small allowance of threads, memory or
// descriptors is enough for a small build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BankReader.h"
#include "Child.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testing_support::kSanitized;

struct LimitCase {
    std::string name;
    std::string ulimit; // the shell's ulimit arguments
    // Run as a user of its own: the process limit counts every process of the user.
    bool ownUser;
    int uid; // that user, one per case so that the cases may run side by side
    // A sanitizer's shadow memory alone is larger than the limit.
    bool limitsAddressSpace = false;
    // A sanitizer's runtime takes descriptors of its own (UndefinedBehaviorSanitizer's check of
    // whether memory is readable writes to a pipe), so it fails where the program would not.
    bool limitsDescriptors = false;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "ulimit " << c.ulimit;
}

class QorbankUnderLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(QorbankUnderLimits, BuildCompletes) {
    const LimitCase& c = GetParam();
    if (c.ownUser && !testing_support::RunningAsRoot()) {
        GTEST_SKIP() << "needs root to become a user of its own";
    }
    if (c.limitsAddressSpace && kSanitized) {
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    }
    if (c.limitsDescriptors && kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime needs more descriptors than the limit allows";
    }
    testing_support::TempDir dir;
    // Readable and writable by the other user, too.
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    // A loop long enough, and resampled, to be decoded on a thread of its own where one can be
    // had, first, while decoding ahead asks for threads for the others.
    faults::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=8", "-ac", "2", "-ar",
                    "48000", "-c:a", "libmp3lame", (dir / "loop.mp3").string()});
    faults::MakeWav(dir / "kick.wav", 0.05);
    faults::MakeWav(dir / "hat.wav", 0.02, 1);
    const fs::path bank = dir / "kit.qorbank";

    faults::ChildPlan plan;
    if (c.ownUser) {
        const std::string id = std::to_string(c.uid);
        plan.argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    // Descriptor 3 is the report pipe that every child of the test gets; the program starts
    // with the standard three alone, as from a shell.
    const std::vector<std::string> shell = {"bash",
                                            "-c",
                                            "ulimit " + c.ulimit +
                                                " && exec 3>&- && exec \"$0\" build \"$@\"",
                                            QORBANK_PROGRAM,
                                            bank.string(),
                                            (dir / "loop.mp3").string(),
                                            (dir / "kick.wav").string(),
                                            (dir / "hat.wav").string()};
    plan.argv.insert(plan.argv.end(), shell.begin(), shell.end());
    plan.timeout = std::chrono::seconds(60);
    const faults::ChildResult result = faults::RunChild(plan);

    ASSERT_TRUE(result.Succeeded()) << result.Describe() << "\n" << result.err;
    EXPECT_NE(result.err.find("3 of 3 files added"), std::string::npos) << result.err;
    bank::Layout layout;
    std::string error;
    ASSERT_TRUE(bank::ReadBank(bank, layout, error)) << error;
    EXPECT_EQ(layout.verdict, bank::Verdict::WellFormed);
    EXPECT_EQ(layout.samples.size(), 3u);
}

// A long Ogg Vorbis file is decoded in ranges on threads of its own where they can be had, and
// serially where threads or the room for them cannot, while the file before it decodes on a
// thread of its own: the bank is the same either way.
TEST_P(QorbankUnderLimits, LongVorbisAsWithoutLimits) {
    const LimitCase& c = GetParam();
    if (c.ownUser && !testing_support::RunningAsRoot()) {
        GTEST_SKIP() << "needs root to become a user of its own";
    }
    if (c.limitsAddressSpace && kSanitized) {
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    }
    if (c.limitsDescriptors && kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime needs more descriptors than the limit allows";
    }
    testing_support::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    const fs::path loop = dir / "loop.mp3";
    faults::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=8", "-ac", "2", "-c:a",
                    "libmp3lame", loop.string()});
    const fs::path sound = dir / "pad.ogg";
    faults::Ffmpeg({"-f", "lavfi", "-i",
                    "sine=frequency=330:duration=12,volume='0.2+0.8*abs(sin(t))':eval=frame", "-ac",
                    "2", "-c:a", "libvorbis", sound.string()});
    const fs::path unlimited = dir / "unlimited.qorbank";
    faults::ChildPlan free;
    free.argv = {QORBANK_PROGRAM, "build", unlimited.string(), loop.string(), sound.string()};
    free.timeout = std::chrono::seconds(60);
    ASSERT_TRUE(faults::RunChild(free).Succeeded());

    const fs::path bank = dir / "kit.qorbank";
    faults::ChildPlan plan;
    if (c.ownUser) {
        // A user of its own beside the other test's, so that the two may run side by side.
        const std::string id = std::to_string(c.uid + 100);
        plan.argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    const std::vector<std::string> shell = {
        "bash",
        "-c",
        "ulimit " + c.ulimit + " && exec 3>&- && exec \"$0\" build \"$@\"",
        QORBANK_PROGRAM,
        bank.string(),
        loop.string(),
        sound.string()};
    plan.argv.insert(plan.argv.end(), shell.begin(), shell.end());
    plan.timeout = std::chrono::seconds(60);
    const faults::ChildResult result = faults::RunChild(plan);
    ASSERT_TRUE(result.Succeeded()) << result.Describe() << "\n" << result.err;
    EXPECT_NE(result.err.find("2 of 2 files added"), std::string::npos) << result.err;
    EXPECT_TRUE(testing_support::ReadBytes(bank) == testing_support::ReadBytes(unlimited));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, QorbankUnderLimits,
    testing::Values(LimitCase{"SixProcesses", "-u 6", true, 47301},
                    LimitCase{"AddressSpace400MB", "-v 400000", true, 47302, true},
                    LimitCase{"EightDescriptors", "-n 8", true, 47303, false, true}),
    [](const auto& test) { return test.param.name; });

// No thread, or too few, to be had: the commands go on without the ones they can do without
// (the signal watch, decoding ahead, ranges) or say why they made nothing and leave everything
// as it was; never an uncaught exception. The process limit counts a user's threads: as root,
// each case runs as a user of its own with no other process; as another user, whose own
// processes already exceed a limit of one, only "no thread at all" can be had.
TEST(QorbankWithoutThreads, GoOnWithoutThemOrLeaveEverythingAsItWas) {
    struct Case {
        const char* label;
        int threads;                   // the process limit
        std::vector<std::string> args; // BANK, OUT and FILE stand for the paths
        int status;
        const char* says;    // on standard error, for a refusal
        std::size_t samples; // in the file written (BANK, or OUT where a case writes it)
    };
    const std::vector<Case> cases = {
        {"build, no thread", 1, {"build", "OUT", "FILE"}, 2, "no thread could be made", 0},
        {"build, no window thread", 2, {"build", "OUT", "FILE"}, 2, "no thread could be made", 0},
        {"build, no driving thread", 3, {"build", "OUT", "FILE"}, 2, "no thread could be made", 0},
        {"build, no thread to decode", 4, {"build", "OUT", "FILE", "FILE"}, 0, nullptr, 2},
        {"add, no thread", 1, {"add", "BANK", "FILE"}, 2, "no thread could be made", 2},
        {"add, no driving thread", 3, {"add", "BANK", "FILE"}, 2, "no thread could be made", 2},
        {"remove, no thread", 1, {"remove", "BANK", "1"}, 0, nullptr, 1},
        {"merge, no thread", 1, {"merge", "OUT", "BANK", "BANK"}, 0, nullptr, 4},
    };
    const bool root = testing_support::RunningAsRoot();
    testing_support::TempDir sounds;
    fs::permissions(sounds.path(), fs::perms::all, fs::perm_options::add);
    const fs::path sound = sounds / "kick.wav";
    faults::MakeWav(sound, 0.05);
    // Long enough to be decoded in ranges, and followed by one to decode ahead, where threads
    // can be had.
    const fs::path long_ = sounds / "long.flac";
    faults::Ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=220:duration=11", "-ac", "2", long_.string()});
    int uid = 47320;
    for (const Case& c : cases) {
        ++uid;
        if (!root && c.threads != 1) {
            continue;
        }
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
        const fs::path bank = dir / "kit.qorbank";
        faults::ChildPlan make;
        make.argv = {QORBANK_PROGRAM, "build", bank.string(), sound.string(), sound.string()};
        ASSERT_TRUE(faults::RunChild(make).Succeeded());
        fs::permissions(bank, fs::perms::all, fs::perm_options::add);
        const std::vector<std::uint8_t> before = testing_support::ReadBytes(bank);
        const fs::path out = dir / "out.qorbank";

        faults::ChildPlan plan;
        if (root) {
            const std::string id = std::to_string(uid);
            plan.argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        }
        std::vector<std::string> shell = {"bash", "-c",
                                          "ulimit -u " + std::to_string(c.threads) +
                                              " && exec 3>&- && exec \"$0\" \"$@\"",
                                          QORBANK_PROGRAM};
        bool firstFile = true;
        for (const std::string& arg : c.args) {
            if (arg == "FILE") {
                shell.push_back((firstFile ? long_ : sound).string());
                firstFile = false;
            } else {
                shell.push_back(arg == "BANK" ? bank.string() : arg == "OUT" ? out.string() : arg);
            }
        }
        plan.argv.insert(plan.argv.end(), shell.begin(), shell.end());
        // LeakSanitizer's check at the end needs a thread of its own, which the limit refuses.
        const char* asan = std::getenv("ASAN_OPTIONS");
        plan.env = {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
        const faults::ChildResult result = faults::RunChild(plan);

        EXPECT_TRUE(result.exited && result.signal == 0) << result.Describe() << "\n" << result.err;
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
        const bool writesOut = c.args[1] == "OUT";
        if (c.says != nullptr) {
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
            EXPECT_EQ(testing_support::ReadBytes(bank), before) << "the bank is as it was";
            EXPECT_FALSE(fs::exists(out));
        } else {
            bank::Layout layout;
            std::string error;
            ASSERT_TRUE(bank::ReadBank(writesOut ? out : bank, layout, error)) << error;
            EXPECT_EQ(layout.verdict, bank::Verdict::WellFormed);
            EXPECT_EQ(layout.samples.size(), c.samples);
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find("-partial-"), std::string::npos)
                << "nothing left behind: " << entry.path();
        }
    }
}

// Long FLAC files under a limit of address space: each goes in whole or is refused for memory
// with that reason, never stored short and never a crash. Where each alone fits, the files
// decoded ahead give way (and the allocator's arenas stay few) so that all of them go in.
TEST(QorbankUnderAddressLimits, LongFlacGoesInWholeOrIsRefusedForMemory) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    }
    struct Case {
        const char* label;
        const char* limit; // prlimit --as
        int files;
        bool allGoIn;
    };
    const Case cases[] = {
        {"256 MB: too little for even one", "256000000", 4, false},
        {"1 GB: enough for each alone", "1000000000", 7, true},
    };
    constexpr std::size_t kFrames = std::size_t(600) * 44100; // ten minutes
    testing_support::TempDir dir;
    const fs::path first = dir / "long1.flac";
    faults::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=600", "-ac", "2", "-c:a",
                    "flac", first.string()});
    std::vector<std::string> inputs{first.string()};
    for (int i = 2; i <= 7; ++i) {
        const fs::path copy = dir / ("long" + std::to_string(i) + ".flac");
        fs::copy_file(first, copy);
        inputs.push_back(copy.string());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path bank = dir / "kit.qorbank";
        fs::remove(bank);
        faults::ChildPlan plan;
        plan.argv = {"prlimit", std::string("--as=") + c.limit, QORBANK_PROGRAM, "build",
                     bank.string()};
        plan.argv.insert(plan.argv.end(), inputs.begin(), inputs.begin() + c.files);
        plan.timeout = std::chrono::seconds(120);
        const faults::ChildResult result = faults::RunChild(plan);
        ASSERT_TRUE(result.exited && result.signal == 0) << result.Describe() << result.err;
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.err;

        std::size_t added = 0;
        for (const std::string& line : faults::Lines(result.err)) {
            if (line.rfind("added ", 0) == 0) {
                ++added;
            } else if (line.rfind("refused ", 0) == 0) {
                EXPECT_NE(line.find(": not enough memory"), std::string::npos) << line;
            }
        }
        // A build in which nothing went in makes no bank.
        EXPECT_EQ(fs::exists(bank), added > 0) << result.err;
        bank::Layout layout;
        std::string error;
        if (added > 0) {
            ASSERT_TRUE(bank::ReadBank(bank, layout, error)) << error;
            EXPECT_EQ(layout.verdict, bank::Verdict::WellFormed);
            EXPECT_EQ(layout.samples.size(), added) << result.err;
        }
        for (const bank::Sample& sample : layout.samples) {
            EXPECT_EQ(sample.Frames(), kFrames) << sample.name << " is stored whole";
        }
        if (c.allGoIn) {
            EXPECT_EQ(added, std::size_t(c.files)) << result.err;
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find("-partial-"), std::string::npos);
        }
        std::printf("[figures] %s: %zu of %d ten-minute FLAC files added in %lld ms\n", c.label,
                    added, c.files, static_cast<long long>(result.wall.count()));
    }
}

// What the dynamic loader reports loading, for a build of one file.
TEST(QorbankLibraries, BuildLoadsNoQt) {
    testing_support::TempDir dir;
    faults::MakeWav(dir / "kick.wav", 0.05);
    faults::ChildPlan plan;
    plan.argv = {QORBANK_PROGRAM, "build", (dir / "kit.qorbank").string(),
                 (dir / "kick.wav").string()};
    plan.env = {{"LD_DEBUG", "libs"}};
    const faults::ChildResult result = faults::RunChild(plan);
    ASSERT_TRUE(result.Succeeded()) << result.Describe() << "\n" << result.err;
    ASSERT_NE(result.err.find("libavcodec"), std::string::npos)
        << "the loader's report is there: " << result.err.substr(0, 2000);
    for (const std::string& line : faults::Lines(result.err)) {
        EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    }
}

} // namespace
