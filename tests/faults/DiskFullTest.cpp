// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that fills up for real: a small tmpfs, an ext4 image on a loop device, and a file-size
// limit (prlimit --fsize). The writer meets short writes and ENOSPC or EFBIG from the kernel
// itself; the bank must hold exactly the samples reported added, and verify once completed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "Judge.h"
#include "Mounts.h"

namespace {

namespace fs = std::filesystem;
using faults::Expected;
using faults::Reference;

// Four sounds of different lengths, so that after a sample that did not fit a shorter one
// still may.
std::vector<fs::path> FourSounds(const fs::path& folder) {
    const std::vector<std::pair<const char*, std::pair<double, int>>> sounds = {
        {"long.wav", {0.30, 2}},
        {"mid.wav", {0.20, 1}},
        {"short.wav", {0.05, 2}},
        {"last.wav", {0.15, 2}}};
    std::vector<fs::path> paths;
    for (const auto& [name, shape] : sounds) {
        paths.push_back(folder / name);
        faults::MakeWav(paths.back(), shape.first, shape.second);
    }
    return paths;
}

Reference& Shared() {
    static std::unique_ptr<Reference> reference;
    if (reference == nullptr) {
        reference = std::make_unique<Reference>(FourSounds);
    }
    return *reference;
}

faults::BuildRun Build(const Reference& reference, const fs::path& folder) {
    faults::BuildPlan plan;
    plan.folder = folder;
    plan.name = Reference::kBankName;
    plan.files = reference.Files();
    return faults::RunBuild(plan);
}

// Judged outside the small file system, which may have no room left for a repair.
std::string JudgeOutside(Reference& reference, const faults::BuildRun& run, const fs::path& bank,
                         const std::optional<Expected>& expected) {
    const fs::path outside = reference.NewFolder() / Reference::kBankName;
    std::error_code ignored;
    if (fs::exists(bank, ignored)) {
        fs::copy_file(bank, outside);
    }
    return faults::Judge(reference, run, outside, expected);
}

TEST(DiskFull, SmallTmpfsAtEverySize) {
    Reference& reference = Shared();
    const std::uint64_t total = reference.Bytes().size();
    testing_support::TempDir dir;
    int tried = 0;
    int valid = 0;
    for (std::uint64_t size = 8192; size < total + 8192; size += 8192) {
        SCOPED_TRACE("tmpfs of " + std::to_string(size) + " bytes");
        std::string why;
        auto mount =
            faults::ScopedMount::Tmpfs(dir / "small", "size=" + std::to_string(size), false, why);
        if (mount == nullptr) {
            GTEST_SKIP() << why;
        }
        const faults::BuildRun run = Build(reference, mount->Path());
        // A tmpfs counts whole pages, and this bank is its only file: it holds size bytes.
        const Expected expected = faults::ExpectedForRoom(reference, size);
        const std::string problems =
            JudgeOutside(reference, run, mount->Path() / Reference::kBankName, expected);
        EXPECT_EQ(problems, "") << run.Describe();
        ++tried;
        valid += problems.empty() ? 1 : 0;
    }
    std::printf("[figures] full tmpfs: %d sizes, banks valid after %d/%d\n", tried, valid, tried);
}

TEST(DiskFull, Ext4ImageNearlyFull) {
    Reference& reference = Shared();
    const std::uint64_t total = reference.Bytes().size();
    testing_support::TempDir dir;
    int tried = 0;
    int valid = 0;
    // Room for none, some and nearly all of the samples; ext4 keeps some of it for the file's
    // own block map, so the exact cut is the file system's.
    for (const std::uint64_t room : {std::uint64_t(4096), total / 3, total * 2 / 3, total - 2048}) {
        SCOPED_TRACE("ext4 with " + std::to_string(room) + " bytes free");
        std::string why;
        auto mount = faults::ScopedMount::Ext4Image(dir / "fs.img", 4 << 20, dir / "ext4", why);
        if (mount == nullptr) {
            GTEST_SKIP() << why;
        }
        const std::uintmax_t available = mount->Available();
        ASSERT_GT(available, room);
        {
            // The filler takes everything but room.
            std::ofstream filler(mount->Path() / "filler", std::ios::binary);
            const std::vector<char> block(65536, 'x');
            std::uintmax_t left = available - room;
            while (left > 0) {
                const std::size_t n = std::size_t(std::min<std::uintmax_t>(left, block.size()));
                filler.write(block.data(), std::streamsize(n));
                left -= n;
            }
        }
        ::sync();
        const faults::BuildRun run = Build(reference, mount->Path());
        EXPECT_LT(run.added.size(), reference.Files().size()) << "the disk was meant to fill up\n"
                                                              << run.Describe();
        const std::string problems =
            JudgeOutside(reference, run, mount->Path() / Reference::kBankName, std::nullopt);
        EXPECT_EQ(problems, "") << run.Describe();
        ++tried;
        valid += problems.empty() ? 1 : 0;
        mount.reset();
    }
    std::printf("[figures] full ext4: %d fillings, banks valid after %d/%d\n", tried, valid, tried);
}

TEST(DiskFull, FileSizeLimitAtEveryRecordEdge) {
    Reference& reference = Shared();
    const auto& samples = reference.Contents().samples;
    const std::uint64_t total = reference.Bytes().size();
    // Limits just at and just short of each edge: the header, each sample's name and end, the
    // end record.
    std::vector<std::uint64_t> limits = {0, 25, 26, total - 1, total};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        limits.push_back(reference.SampleBegin(k) + 20);
        limits.push_back(samples[k].end - 1);
        limits.push_back(samples[k].end);
    }
    int valid = 0;
    for (const std::uint64_t limit : limits) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        faults::BuildPlan plan;
        plan.folder = reference.NewFolder();
        plan.name = Reference::kBankName;
        plan.files = reference.Files();
        plan.prefix = {"prlimit", "--fsize=" + std::to_string(limit)};
        const faults::BuildRun run = faults::RunBuild(plan);
        const Expected expected = faults::ExpectedForRoom(reference, limit);
        if (expected.added.size() < samples.size() && expected.open) {
            EXPECT_NE(run.child.err.find("File too large"), std::string::npos) << run.Describe();
        }
        const std::string problems =
            faults::Judge(reference, run, plan.folder / plan.name, expected);
        EXPECT_EQ(problems, "") << run.Describe();
        valid += problems.empty() ? 1 : 0;
    }
    std::printf("[figures] file-size limits: %zu limits, banks valid after %d/%zu\n", limits.size(),
                valid, limits.size());
}

} // namespace
