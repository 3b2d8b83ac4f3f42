// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build under tight process limits, and the libraries it loads: without a window it
// needs no display, so it starts none, and a small allowance of threads, memory or
// descriptors is enough for a small build.
#include <gtest/gtest.h>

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
    // A loop long enough to be decoded on a thread of its own, where one can be had, first,
    // while decoding ahead asks for threads for the others.
    faults::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=8", "-ac", "2", "-c:a",
                    "libmp3lame", (dir / "loop.mp3").string()});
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
