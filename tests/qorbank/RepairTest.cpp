// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing banks: cut short at any byte, already whole, damaged, or lost to zeros.
#include <gtest/gtest.h>

#include <cstdio>

#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::ReadXattr;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Takes the first size bytes. The size must not exceed bytes.size(), because the end iterator is
// computed without a check.
Bytes Prefix(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
}

const Bytes kFirst = Sample("first", Sound(10, 1));
const Bytes kSecond = Sample("second", Sound(7, 2));
const Bytes kLast = Sample("third.wav", Sound(5, 3));
// Holds no end record, so alone it is a bank cut at a sample boundary. Each record costs 16 bytes
// plus its payload, and a frame is 4 bytes: header 26, first sample 16 + 21 + 56 + 16 = 109,
// second 16 + 22 + 44 + 16 = 98. The next record therefore begins at offset 233, the number the
// expected messages quote.
const Bytes kWhole = Header() + kFirst + kSecond;

TEST(RepairCommand, CutAtEveryByteOfTheLastSample) {
    TempDir dir;
    const auto path = dir / "bank";
    // 233 + 93 + 16 = 342 bytes, so the loop tries the 109 cuts from 233 to 341.
    const Bytes complete = kWhole + kLast + End();
    int tried = 0;
    int held = 0;
    // From the last sample's begin record to the last byte before the bank's end.
    for (std::size_t cut = kWhole.size(); cut < complete.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteBytes(path, Prefix(complete, cut));
        const Result repair = RunCommand(qorbank::RepairCommand, {path.string()});
        ASSERT_EQ(repair.status, 0) << repair.err;
        // From cut 326 on, only the bank's own end record is incomplete, so all three samples must
        // survive. Below that the third sample is partial and has to go entirely.
        const bool lastIsWhole = cut >= kWhole.size() + kLast.size();
        const bool kept = ReadBytes(path) == (lastIsWhole ? kWhole + kLast : kWhole) + End();
        EXPECT_TRUE(kept);
        ++tried;
        // The check above does not stop the test, so held can fall behind tried and the printed
        // figures show by how much.
        held += kept ? 1 : 0;
        EXPECT_NE(
            repair.out.find(lastIsWhole ? "completed with 3 samples" : "completed with 2 samples"),
            std::string::npos)
            << repair.out;
        EXPECT_EQ(ReadXattr(path, "user.mime_type"), "audio/QOR-Bank");
        EXPECT_EQ(RunCommand(qorbank::VerifyCommand, {path.string()}).status, 0);
    }
    std::printf("[figures] repair of a bank cut at every byte of its last sample: %d cuts tried, "
                "every whole sample kept and no more %d/%d\n",
                tried, held, tried);
}

// One file and what repair must make of it. Rows with status 1 carry the same bytes in before and
// after, since a refused file may not change. The unnamed namespace keeps this type apart from
// other test types called Case.
struct Case {
    const char* label;
    Bytes before;
    int status;
    Bytes after;
    const char* says; // part of what repair prints, on either stream
};

// Lets GoogleTest print a failing row by its label instead of dumping its bytes. It must stay in
// the namespace of Case to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.label;
}

std::vector<Case> Cases() {
    const Bytes damaged = kWhole + Fixed(777) + kLast + End();
    // In the row of lost writes, the 40 bytes kept of the last sample are its begin record (16),
    // the name record's head (16) and 8 of the 9 name bytes. The zeros after them count as lost
    // data, not damage, so repair drops 40 + 4096 = 4136 bytes from offset 233. A nonzero wrong
    // tag at the same offset, 777, is damage and is refused.
    return {
        {"WellFormedIsLeftAsItIs", kWhole + End(), 0, kWhole + End(),
         "gave it its file type audio/QOR-Bank"},
        {"BytesAfterTheEndGo", kWhole + End() + Bytes(9, 7), 0, kWhole + End(),
         "removed the 9 bytes after the end record"},
        {"CutAtASampleBoundary", kWhole, 0, kWhole + End(), "completed with 2 samples"},
        // A file that does not begin with a whole header is no bank to complete.
        {"CutInsideTheHeader", Prefix(Header(), 11), 1, Prefix(Header(), 11),
         "not a bank file: it ends inside the header; it was left as it was"},
        {"EmptyFile", {}, 1, {}, "not a bank file: it is empty"},
        {"OneSpace", Bytes{' '}, 1, Bytes{' '}, "not a bank file"},
        {"ZerosWhereTheLastWritesWere", kWhole + Prefix(kLast, 40) + Bytes(4096, 0), 0,
         kWhole + End(), "dropped the 4136 bytes after offset 233"},
        {"AllZeros", Bytes(100, 0), 1, Bytes(100, 0), "not a bank file"},
        {"DamagedIsLeftAlone", damaged, 1, damaged,
         "damaged: at offset 233, tag 777 where a sample (400) or the end record (402) belongs; "
         "only a bank cut short can be repaired"},
        {"NotABankIsLeftAlone", Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8}, 1,
         Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8}, "not a bank"},
    };
}

class RepairCases : public ::testing::TestWithParam<Case> {};

TEST_P(RepairCases, EndsWellFormedOrUntouched) {
    const Case& c = GetParam();
    TempDir dir;
    const auto path = dir / "bank";
    WriteBytes(path, c.before);
    const Result repair = RunCommand(qorbank::RepairCommand, {path.string()});
    EXPECT_EQ(repair.status, c.status) << repair.err;
    EXPECT_EQ(ReadBytes(path), c.after);
    // Both streams are joined because the message may be on either, depending on the outcome.
    EXPECT_NE((repair.out + repair.err).find(c.says), std::string::npos)
        << repair.out << repair.err;
    // Success must hold up on its own: the file has its type, verify accepts it, and repairing
    // again changes nothing.
    if (c.status == 0) {
        EXPECT_EQ(ReadXattr(path, "user.mime_type"), "audio/QOR-Bank");
        EXPECT_EQ(RunCommand(qorbank::VerifyCommand, {path.string()}).status, 0);
        // A second repair finds nothing to do.
        const Result again = RunCommand(qorbank::RepairCommand, {path.string()});
        EXPECT_EQ(again.out, path.string() + ": well-formed; nothing to repair\n");
        EXPECT_EQ(ReadBytes(path), c.after);
    } else {
        // A refused file must not be labelled as a bank either.
        EXPECT_EQ(ReadXattr(path, "user.mime_type"), std::nullopt);
    }
}

// The labels become test names, so each must be unique and made of letters, digits or underscores
// only.
INSTANTIATE_TEST_SUITE_P(Banks, RepairCases, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RepairCommand, FilesThatCannotBeRepaired) {
    TempDir dir;
    // Status 2 means the command could not do its work on the path at all, unlike status 1, where
    // the file was read and refused.
    const Result missing = RunCommand(qorbank::RepairCommand, {(dir / "missing").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing: No such file or directory"), std::string::npos);
    const Result folder = RunCommand(qorbank::RepairCommand, {dir.path().string()});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(RunCommand(qorbank::RepairCommand, {"a", "b"}).status, 2);
}

} // namespace
