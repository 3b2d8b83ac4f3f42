// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build over an existing bank on a disk that fills up before the new bank is whole:
// the old bank stays byte for byte, and no partial file takes the room it had.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Build.h"
#include "Child.h"
#include "Mounts.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

faults::ChildResult Qorbank(const std::vector<std::string>& args) {
    faults::ChildPlan plan;
    plan.argv = {faults::QorbankProgram().string()};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    return faults::RunChild(plan);
}

std::size_t FilesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        count++;
    }
    return count;
}

TEST(RebuildFullDisk, TheOldBankStays) {
    if (faults::QorbankProgram().empty()) {
        GTEST_SKIP() << "qorbank is not part of this build";
    }
    testing_support::TempDir dir;
    faults::MakeWav(dir / "short.wav", 0.5);
    faults::MakeWav(dir / "long.wav", 2.0);
    // Room for the old bank of one short sound and some of the new one, never all of it.
    int tried = 0;
    int held = 0;
    for (const char* size : {"256k", "400k", "512k"}) {
        SCOPED_TRACE(std::string("tmpfs of ") + size);
        std::string why;
        auto mount =
            faults::ScopedMount::Tmpfs(dir / "small", std::string("size=") + size, false, why);
        if (mount == nullptr) {
            GTEST_SKIP() << why;
        }
        const fs::path bank = mount->Path() / "kit.qorbank";
        const auto old = Qorbank({"build", bank.string(), (dir / "short.wav").string()});
        ASSERT_TRUE(old.Succeeded()) << old.Describe() << old.err;
        const auto before = testing_support::ReadBytes(bank);

        const auto rebuild = Qorbank({"build", "-f", bank.string(), (dir / "long.wav").string(),
                                      (dir / "long.wav").string()});
        EXPECT_FALSE(rebuild.Succeeded()) << rebuild.err;
        EXPECT_NE(rebuild.err.find("it is left as it was"), std::string::npos) << rebuild.err;
        const bool same = testing_support::ReadBytes(bank) == before;
        const bool alone = FilesIn(mount->Path()) == 1;
        EXPECT_TRUE(same);
        EXPECT_TRUE(alone) << "no partial file remains";
        ++tried;
        held += same && alone ? 1 : 0;
    }
    std::printf("[figures] rebuild on a full disk: %d tried, old bank held %d/%d\n", tried, held,
                tried);
}

} // namespace
