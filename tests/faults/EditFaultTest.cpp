// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank add, and the commands that write a bank anew, meeting a fault at every write, flush
// and close of the file they write: killed (before a write, halfway through one), a full disk,
// an I/O error. After add, repair brings back every earlier sample and every new one written
// whole; after a rewrite, the bank is the old one byte for byte or the new one complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>

#include "BankCheck.h"
#include "Build.h"
#include "Child.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using faults::Call;
using faults::ChildResult;
using faults::Fault;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

using faults::RunQorbank;
using faults::ShimRun;

// Where each sample of a well-formed bank ends.
std::vector<std::uint64_t> SampleEnds(const Bytes& bank) {
    std::vector<std::uint64_t> ends;
    // The header takes 26 bytes: an 800 record whose type and length fill 16, then the 10 bytes of
    // text it announces. The first sample starts right behind it, as FiveSamples lays it out.
    std::uint64_t at = 26;
    // A type other than 400 ends the walk; in a whole bank that is the 402 record. The size test
    // covers the 16 bytes of the opening record, and the reads below rely on the bank being
    // well-formed.
    while (at + 16 <= bank.size() && testing_support::Int64At(bank, at) == 400) {
        const auto name = std::uint64_t(testing_support::Int64At(bank, at + 24));
        const auto sound = std::uint64_t(testing_support::Int64At(bank, at + 32 + name + 8));
        // Four record heads of 16 bytes make the 64: 400, 802 with the name, 804 with the sound,
        // and 401. For kick.wav in FiveSamples, 64 + 8 + 1200 gives 1272, so the sample that
        // starts at 26 ends at 1298.
        at += 64 + name + sound;
        ends.push_back(at);
    }
    return ends;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The samples of a well-formed bank, each as its four records.
std::vector<Bytes> SamplesOf(const Bytes& bank) {
    std::vector<Bytes> samples;
    std::uint64_t begin = 26;
    for (const std::uint64_t end : SampleEnds(bank)) {
        // The end of one sample is the start of the next, so the pieces leave out just the header
        // and whatever follows the last sample.
        samples.emplace_back(bank.begin() + std::ptrdiff_t(begin),
                             bank.begin() + std::ptrdiff_t(end));
        begin = end;
    }
    return samples;
}

// The 16 bytes that close a bank: type 402, length 0. SampleEnds stops here because the type is
// not 400.
Bytes EndRecord() {
    Bytes end;
    testing_support::AppendInt64(end, 402);
    testing_support::AppendInt64(end, 0);
    return end;
}

// One way of failing, tried in turn at each call of op that a clean run makes. A mode that begins
// with kill makes the tests expect a killed process; those rows leave error empty.
struct Sweep {
    const char* label;
    const char* op;
    const char* mode;
    const char* error;
};

// Both tests run the whole table, so a row added here needs an op that add and all four rewrites
// call on the watched file. Without such a call there is no point to test, and the check on points
// fails.
const Sweep kSweeps[] = {
    {"killed before each write", "write", "kill", ""},
    {"killed halfway through each write", "write", "kill-mid", ""},
    {"killed at each flush", "fsync", "kill", ""},
    {"killed at each close", "close", "kill", ""},
    {"each write fails once, disk full", "write", "once", "ENOSPC"},
    {"the disk fills up at each write", "write", "short-fail", "ENOSPC"},
    {"each flush fails", "fsync", "once", "EIO"},
    {"each close fails", "close", "once", "EIO"},
};

// The short sounds of the fault tests: a bank of the first, and the bank a build of all of
// them makes, which an add of the others to the first must equal.
class AddFaults : public testing::Test {
protected:
    // The two banks are built once and kept as bytes, since each fault point of the add test
    // starts from first_ and is measured against all_. A failed ASSERT returns before either is
    // read, which leaves both empty.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        files_ = faults::MakeShortSamples(folder_->path());
        const fs::path all = folder_->path() / "all.qorbank";
        const fs::path first = folder_->path() / "first.qorbank";
        std::vector<std::string> args{"build", all.string()};
        for (const auto& file : files_) {
            args.push_back(file.string());
        }
        ASSERT_EQ(RunQorbank(args, "none").child.exitCode, 0);
        ASSERT_EQ(RunQorbank({"build", first.string(), files_[0].string()}, "none").child.exitCode,
                  0);
        all_ = ReadBytes(all);
        first_ = ReadBytes(first);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // The first sound is already in the bank, so adding the second and third in this order must
    // give the bytes of all_.
    static std::vector<std::string> AddArgs(const fs::path& bank) {
        return {"add", bank.string(), files_[1].string(), files_[2].string()};
    }

    static TempDir* folder_;
    static std::vector<fs::path> files_;
    static Bytes all_;
    static Bytes first_;
};

TempDir* AddFaults::folder_ = nullptr;
std::vector<fs::path> AddFaults::files_;
Bytes AddFaults::all_;
Bytes AddFaults::first_;

TEST_F(AddFaults, RepairBringsBackEveryEarlierAndEveryWholeNewSample) {
    const std::vector<std::uint64_t> ends = SampleEnds(all_);
    ASSERT_EQ(ends.size(), 3u);
    TempDir counting;
    WriteBytes(counting / "kit.qorbank", first_);
    // Nothing fails in this run. It counts the calls add makes on the bank file itself, and those
    // counts bound n below, so its arguments must match the ones used with a fault.
    const ShimRun clean = RunQorbank(AddArgs(counting / "kit.qorbank"), "kit.qorbank");
    ASSERT_EQ(clean.child.exitCode, 0) << clean.child.err;
    // The kill branch cuts its expected bytes out of all_, which is valid only if add and build
    // write the same bank.
    ASSERT_EQ(ReadBytes(counting / "kit.qorbank"), all_);

    for (const Sweep& sweep : kSweeps) {
        const long points = clean.Count(sweep.op);
        ASSERT_GT(points, 0) << sweep.op;
        long recovered = 0;
        long whole = 0;
        for (long n = 1; n <= points; ++n) {
            const Fault fault{sweep.op, n, sweep.mode, sweep.error};
            SCOPED_TRACE(std::string(sweep.label) + ": " + fault.Describe());
            TempDir dir;
            const fs::path bank = dir / "kit.qorbank";
            WriteBytes(bank, first_);
            const ShimRun run = RunQorbank(AddArgs(bank), "kit.qorbank", fault);
            EXPECT_TRUE(run.child.exited && !run.child.timedOut) << run.child.Describe();
            // With position 0, rfind can match only at the start, so this is a prefix test: kill
            // and kill-mid pass, once and short-fail do not.
            const bool killed = std::string(sweep.mode).rfind("kill", 0) == 0;
            EXPECT_EQ(run.Killed(), killed) << run.child.Describe() << run.child.err;

            // Read before the repair, which may change the file: the length the fault left decides
            // how many samples must come back.
            const Bytes left = ReadBytes(bank);
            const faults::ChildResult repair = faults::Repair(bank);
            EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
            const Bytes repaired = ReadBytes(bank);
            const auto parsed = SampleEnds(repaired);
            EXPECT_GE(parsed.size(), 1u) << "the earlier sample is kept";
            if (killed) {
                // Every sample whose records all reached the file, and nothing else.
                std::size_t expected = 0;
                // Suppose the samples end at 1000, 2100 and 3300 and 2500 bytes were left: two
                // ends fit, so expected is 2 and repair must give the first 2100 bytes plus the 16
                // of the end record. A file that add has not touched is ends[0] + 16 bytes long,
                // too short for a further sample of at least 64, so expected is 1.
                while (expected < ends.size() && ends[expected] <= left.size()) {
                    ++expected;
                }
                ASSERT_GE(expected, 1u);
                Bytes prefix(all_.begin(), all_.begin() + std::ptrdiff_t(ends[expected - 1]));
                EXPECT_EQ(repaired, prefix + EndRecord()) << left.size() << " bytes were left";
                // The kill sweeps alone add to these two sums, so the figures line of the other
                // sweeps shows 0/0.
                whole += long(expected);
                recovered += long(parsed.size());
            } else {
                // A sample that met the fault is refused and taken back; the others are whole
                // and in order. Success is claimed only for the whole bank.
                const std::vector<Bytes> reference = SamplesOf(all_);
                const std::vector<Bytes> kept = SamplesOf(repaired);
                ASSERT_GE(kept.size(), 1u);
                EXPECT_EQ(kept[0], reference[0]);
                // Sample 0 was checked above, so matching starts at 1. As next only moves forward,
                // this tests for an ordered subset: with the second sample refused, kept[1] passes
                // over reference[1], matches reference[2] and leaves next at 3. A sample that is
                // out of order or repeated runs next to the end, and the check fails.
                std::size_t next = 1;
                for (std::size_t k = 1; k < kept.size(); ++k) {
                    while (next < reference.size() && reference[next] != kept[k]) {
                        ++next;
                    }
                    EXPECT_LT(next, reference.size()) << "sample " << k + 1 << " is no new sample";
                    ++next;
                }
                // The bytes in left are from before the repair, so a bank that repair had to mend
                // cannot pass as a success of add.
                if (run.child.exitCode == 0) {
                    EXPECT_EQ(left, all_);
                }
                EXPECT_EQ(faults::Verify(bank).exitCode, 0);
            }
        }
        std::printf("[figures] add, %s: %ld points, samples recovered by repair %ld/%ld\n",
                    sweep.label, points, recovered, whole);
    }
}

// Five samples of a few frames, one name twice, as bytes.
Bytes FiveSamples() {
    Bytes bank;
    testing_support::AppendInt64(bank, 800);
    testing_support::AppendInt64(bank, 10);
    // The literal has nine characters; a length of 10 takes in its terminating zero as well, which
    // matches the length written just before.
    testing_support::AppendText(bank, std::string("QORBANK01", 10));
    const char* names[] = {"kick.wav", "snare.wav", "hat.wav", "snare.wav", "tom.wav"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = names[i];
        testing_support::AppendInt64(bank, 400);
        testing_support::AppendInt64(bank, 0);
        testing_support::AppendInt64(bank, 802);
        testing_support::AppendInt64(bank, std::int64_t(name.size()));
        testing_support::AppendText(bank, name);
        testing_support::AppendInt64(bank, 804);
        // Sounds grow from 1200 bytes to 6000 and their bytes start at i, so the two samples named
        // snare.wav still differ in length and content, and a mix-up shows.
        testing_support::AppendInt64(bank, 4 * 300 * (i + 1));
        for (int b = 0; b < 4 * 300 * (i + 1); ++b) {
            bank.push_back(std::uint8_t(b * 7 + i));
        }
        testing_support::AppendInt64(bank, 401);
        testing_support::AppendInt64(bank, 0);
    }
    return bank + EndRecord();
}

struct Rewrite {
    const char* label;
    std::vector<std::string> args; // BANK for the bank, OUT for a new file
    const char* target;            // the file written anew
};

TEST(RewriteFaults, TheOldBankOrTheNewOneComplete) {
    const Bytes original = FiveSamples();
    const Rewrite rewrites[] = {
        {"remove", {"remove", "BANK", "2"}, "kit.qorbank"},
        {"rename", {"rename", "BANK", "hat.wav", "hihat.wav"}, "kit.qorbank"},
        {"move", {"move", "BANK", "5", "1"}, "kit.qorbank"},
        {"merge into a new file", {"merge", "OUT", "BANK", "BANK"}, "out.qorbank"},
    };
    for (const Rewrite& rewrite : rewrites) {
        const auto argsIn = [&](const TempDir& dir) {
            std::vector<std::string> args;
            for (const std::string& arg : rewrite.args) {
                args.push_back(arg == "BANK"  ? (dir / "kit.qorbank").string()
                               : arg == "OUT" ? (dir / "out.qorbank").string()
                                              : arg);
            }
            return args;
        };
        // These commands write a partial file and not the target directly, so the partial file is
        // what is watched. The star stands for the end of its name, which the test does not know
        // beforehand.
        const std::string watched = "." + std::string(rewrite.target) + ".qorbank-partial-*";
        // The new bank, from a run without faults.
        TempDir counting;
        WriteBytes(counting / "kit.qorbank", original);
        const ShimRun clean = RunQorbank(argsIn(counting), watched);
        ASSERT_EQ(clean.child.exitCode, 0) << rewrite.label << ": " << clean.child.err;
        const Bytes made = ReadBytes(counting / rewrite.target);
        // Were the two alike, isOld and isNew could not be told apart, and an in-place run would
        // prove nothing.
        ASSERT_NE(made, original);

        for (const Sweep& sweep : kSweeps) {
            const long points = clean.Count(sweep.op);
            ASSERT_GT(points, 0) << rewrite.label << " " << sweep.op;
            long old = 0;
            long replaced = 0;
            for (long n = 1; n <= points; ++n) {
                const Fault fault{sweep.op, n, sweep.mode, sweep.error};
                SCOPED_TRACE(std::string(rewrite.label) + ", " + sweep.label + ": " +
                             fault.Describe());
                TempDir dir;
                WriteBytes(dir / "kit.qorbank", original);
                const ShimRun run = RunQorbank(argsIn(dir), watched, fault);
                EXPECT_TRUE(run.child.exited && !run.child.timedOut) << run.child.Describe();
                const bool killed = std::string(sweep.mode).rfind("kill", 0) == 0;
                EXPECT_EQ(run.Killed(), killed) << run.child.Describe() << run.child.err;
                const fs::path target = dir / rewrite.target;
                const bool inPlace = rewrite.target == std::string("kit.qorbank");
                if (!inPlace) {
                    EXPECT_EQ(ReadBytes(dir / "kit.qorbank"), original) << "an input is only read";
                }
                const bool isNew = fs::exists(target) && ReadBytes(target) == made;
                // Nothing stands under a new OUT's name until it is complete.
                const bool isOld = inPlace ? ReadBytes(target) == original : !fs::exists(target);
                EXPECT_TRUE(isNew || isOld);
                // Since made differs from original and an absent OUT is not new, at most one of
                // the two holds. When all points pass, old and replaced add up to points.
                old += isOld ? 1 : 0;
                replaced += isNew ? 1 : 0;
                // A killed process cannot clean up after itself, so the folder is inspected only
                // when the command lived on to handle the error.
                if (!killed) {
                    // Success is claimed for the new bank only, and a fault it meets leaves no
                    // partial file behind.
                    EXPECT_EQ(run.child.exitCode == 0, isNew) << run.child.err;
                    std::vector<std::string> expected{"kit.qorbank"};
                    if (!inPlace && isNew) {
                        expected.push_back(rewrite.target);
                    }
                    std::vector<std::string> found;
                    for (const auto& entry : fs::directory_iterator(dir.path())) {
                        found.push_back(entry.path().filename().string());
                    }
                    // The whole listing is compared, so a leftover of any name fails the test.
                    // Directory order is unspecified, hence the sorting.
                    std::sort(found.begin(), found.end());
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(found, expected);
                }
            }
            std::printf("[figures] %s, %s: %ld points, %ld old, %ld new\n", rewrite.label,
                        sweep.label, points, old, replaced);
        }
    }
}

} // namespace
