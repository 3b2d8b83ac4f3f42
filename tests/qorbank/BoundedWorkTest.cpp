// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile banks cost time and memory in proportion to what they hold on disk: many equal
// names, a hole that claims a terabyte, millions of samples. The limits are the goals with room
// to spare on a loaded machine, far below what the work would cost if it grew faster.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

Result Qorbank(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    return RunProcess(QORBANK_PROGRAM, args, options);
}

// A sanitizer's build keeps freed memory aside and runs several times slower: its time and
// memory say nothing of the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "time and memory are measured without sanitizers"
#else
#define SKIP_WHEN_SANITIZED() static_cast<void>(0)
#endif

TEST(BoundedWork, TwentyThousandEqualNamesExtractInUnderTwoSeconds) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    Bytes bank = Header();
    const Bytes kick = Sample("kick.wav", {});
    for (int i = 0; i < 20000; ++i) {
        bank.insert(bank.end(), kick.begin(), kick.end());
    }
    WriteBytes(dir / "bank", bank + End());
    const Result extract = Qorbank({"extract", dir / "bank", dir / "out"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The program's own time: on a machine busy with other tests, waiting for the disk is
    // not. Claiming the names one after the other took 45 s.
    EXPECT_LT(extract.cpuSeconds, 2.0) << "wall time " << extract.seconds << " s";
    std::printf("[figures] extract of 20,000 equal names: %.2f s of CPU (goal under 2 s), "
                "%.2f s in all\n",
                extract.cpuSeconds, extract.seconds);
    EXPECT_TRUE(fs::exists(dir / "out" / "kick.wav"));
    EXPECT_TRUE(fs::exists(dir / "out" / "kick-20000.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 20000);
}

TEST(BoundedWork, AHeaderBeforeATerabyteHoleRepairsInUnderOneSecond) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const auto path = dir / "bank";
    WriteBytes(path, Header());
    if (::truncate(path.c_str(), off_t(1) << 40) != 0) {
        GTEST_SKIP() << "this file system holds no 1 TiB file: " << std::strerror(errno);
    }
    const Result repair = Qorbank({"repair", path});
    ASSERT_EQ(repair.status, 0) << repair.err;
    EXPECT_LT(repair.seconds, 1.0); // reading every zero took 9 minutes
    std::printf("[figures] repair of a header before a 1 TiB hole: %.3f s (goal under 1 s)\n",
                repair.seconds);
    EXPECT_EQ(ReadBytes(path), Header() + End());
}

// 4 million samples with empty names and no sound, 64 bytes each: 256 MiB on disk.
TEST(BoundedWork, ListAndVerifyOfFourMillionSamplesStayUnder64MiB) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const auto path = dir / "bank";
    {
        const Bytes sample = Sample("", {});
        ASSERT_EQ(sample.size(), 64u);
        Bytes chunk;
        for (int i = 0; i < 65536; ++i) {
            chunk.insert(chunk.end(), sample.begin(), sample.end());
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const Bytes header = Header();
        const Bytes end = End();
        bool written = ::write(fd, header.data(), header.size()) == ssize_t(header.size());
        for (int i = 0; written && i < 4000000 / 65536; ++i) {
            written = ::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size());
        }
        const std::size_t rest = (4000000 % 65536) * 64;
        written = written && ::write(fd, chunk.data(), rest) == ssize_t(rest) &&
                  ::write(fd, end.data(), end.size()) == ssize_t(end.size());
        ::close(fd);
        ASSERT_TRUE(written);
    }
    const Result verify = Qorbank({"verify", path});
    ASSERT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.out.find("well-formed, 4000000 samples, 256000042 bytes"), std::string::npos)
        << verify.out;
    EXPECT_LT(verify.maxRssKiB, 64 * 1024);
    std::printf("[figures] verify of 4,000,000 samples: %ld KiB at most (goal under 65536)\n",
                long(verify.maxRssKiB));

    ProcessOptions discard;
    discard.stdoutFile = dir / "listed";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", path}, {"list", "--json", path}}) {
        SCOPED_TRACE(args[1]);
        const Result list = Qorbank(args, discard);
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_LT(list.maxRssKiB, 64 * 1024);
        std::printf("[figures] %s of 4,000,000 samples: %ld KiB at most (goal under 65536)\n",
                    args.size() == 3 ? "list --json" : "list", long(list.maxRssKiB));
    }
    // The JSON, last: one line per sample and the lines around them.
    std::ifstream listed(dir / "listed");
    std::size_t lines = 0;
    for (std::string line; std::getline(listed, line);) {
        ++lines;
    }
    EXPECT_EQ(lines, 4000000u + 2);
}

} // namespace
