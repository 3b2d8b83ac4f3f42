// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged banks and files that are no banks, through the program as users run it: every
// command says so with exit status 1, repair leaves them as they are, and a salvage keeps
// every sample that is still whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "BankReader.h"
#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Each call is a separate run of the program, and its exit status, standard output and standard
// error come back in the result. The checks see only those three and the files left on disk.
Result Qorbank(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    return RunProcess(QORBANK_PROGRAM, args, options);
}

// Reads the names back through the bank reader instead of the program's own "list". If the reader
// fails, the result is an empty list, which equals none of the expected lists in these tests, so
// an unreadable bank shows up as a mismatch.
std::vector<std::string> Names(const fs::path& path) {
    bank::Layout layout;
    std::string error;
    std::vector<std::string> names;
    if (bank::ReadBank(path, layout, error)) {
        for (const auto& sample : layout.samples) {
            names.push_back(sample.name);
        }
    }
    return names;
}

// Five samples "s1" to "s5" of 10 frames: 106 bytes each, sample k beginning at
// 26 + 106 (k - 1). In sample 1 the name record is at 42 (its length at 50); in sample 2 the name
// record is at 148, the sound record at 166 (its length at 174) and the end record at 222; in
// sample 5 the name record is at 466 (its length at 474), the sound record at 484 (its length at
// 492); the bank's end record is at 556.
Bytes FiveSamples() {
    // The 106 bytes of a sample are its begin record (16), its name record (16 + 2), its sound
    // record (16 + 40, for 10 frames of 4 bytes) and its end record (16). The offsets written out
    // in the cases below depend on these sizes, so changing the names' length or the frame count
    // means working all of them out again.
    Bytes bank = Header();
    for (unsigned k = 1; k <= 5; ++k) {
        // The number goes into both the name and the sound, so that a test can later compute from
        // the name "s3" which sound must lie under it.
        bank = bank + Sample("s" + std::to_string(k), Sound(10, k));
    }
    return bank + End();
}

// Overwrites eight bytes, lowest byte first, and leaves the size as it was, so the other records
// keep their offsets. For 402 (0x192) the bytes are 0x92, 0x01 and six zeros. All eight bytes must
// lie inside the data, as there is no check. The argument is a copy, so the caller's bank stays
// whole.
Bytes With(Bytes bytes, std::size_t offset, std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes[offset + std::size_t(i)] = std::uint8_t(std::uint64_t(value) >> (8 * i));
    }
    return bytes;
}

// Unlike With, this moves all that follows: 16 bytes put in at 238 make sample 3 begin at 254.
Bytes Inserted(Bytes bytes, std::size_t offset, const Bytes& more) {
    bytes.insert(bytes.begin() + std::ptrdiff_t(offset), more.begin(), more.end());
    return bytes;
}

// One kind of damage with the outcome expected of it. A null "lost" also means that the salvage
// must end with exit status 0; otherwise 1 is expected.
struct Damage {
    const char* label;
    Bytes bytes;
    const char* says; // "damaged: at offset N, ..." in part
    // In the order of the bank, since the names are compared as a list.
    std::vector<std::string> salvaged;
    const char* lost; // part of what salvage says was lost, or null for nothing
};

// Google Test prints a parameter with this operator, so a failing case shows its label and not a
// dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const Damage& d) {
    return out << d.label;
}

// For damage that leaves the name and sound of all five samples intact: a changed begin tag, or a
// foreign record between two samples.
const std::vector<std::string> kAll = {"s1", "s2", "s3", "s4", "s5"};
// For damage inside sample 2. The salvage has to find its way again at sample 3, offset 238,
// although a length before it cannot be relied on.
const std::vector<std::string> kNoSecond = {"s1", "s3", "s4", "s5"};

// Each case changes its own copy of the same whole bank in one place, so the message and the loss
// follow from that change alone.
std::vector<Damage> Damages() {
    const Bytes bank = FiveSamples();
    // A record's tag takes its first 8 bytes and its length the next 8, so With aims at a record's
    // offset to change the tag and 8 further on to change the length: 166 + 8 = 174 for the sound
    // of sample 2. There 42 is no multiple of the 4 bytes in a frame, and 1 << 40 is the
    // 1099511627776 of the message. The end tag of sample 3 lies at 26 + 2 * 106 + 90 = 328, where
    // 90 is the begin, name and sound records (16 + 18 + 56).
    return {
        {"BeginTagReadsAsEndRecord", With(bank, 132, 402),
         "damaged: at offset 132, an end record where the bank goes on: the records of a whole "
         "sample follow from offset 148",
         kAll, nullptr},
        {"SoundLengthNotWholeFrames", With(bank, 174, 42),
         "damaged: at offset 166, the sound record of sample 2: length 42", kNoSecond,
         "lost the bytes from offset 132 to 238: no whole sample (they begin with a part of the "
         "sample \"s2\")"},
        {"SoundLengthPastTheEnd", With(bank, 174, std::int64_t(1) << 40),
         "damaged: at offset 166, the sound record of sample 2: its length 1099511627776 runs "
         "past the end of the file",
         kNoSecond, "lost the bytes from offset 132 to 238"},
        {"NameLengthPastTheEnd", With(bank, 156, 100000),
         "damaged: at offset 148, the name record of sample 2", kNoSecond,
         "lost the bytes from offset 132 to 238"},
        // A name length with one bit flipped (2 read as 514) reads as a name that reaches the
        // very end of the file, over four whole samples.
        {"FirstNameLengthReachesTheEnd",
         With(bank, 50, 514),
         "damaged: at offset 26, sample 1: a length in it runs over the records of a whole "
         "sample from offset 148 (read as it stands: at offset 572, the file ends before the "
         "sound record of sample 1)",
         {"s2", "s3", "s4", "s5"},
         "lost the bytes from offset 26 to 132: no whole sample\n"},
        // In the last sample, a length that lies looks like a bank cut short but for the end
        // record that still closes the file.
        {"LastSoundLengthPastTheEndRecord",
         With(bank, 492, std::int64_t(1) << 40),
         "damaged: at offset 484, the sound record of sample 5: its length 1099511627776 runs "
         "past the end record at offset 556",
         {"s1", "s2", "s3", "s4"},
         "lost the bytes from offset 450 to 572"},
        {"LastNameLengthPastTheEndRecord",
         With(bank, 474, 1000),
         "damaged: at offset 466, the name record of sample 5: its length 1000 runs past the end "
         "record at offset 556",
         {"s1", "s2", "s3", "s4"},
         "lost the bytes from offset 450 to 572"},
        {"SampleEndTagFlipped",
         With(bank, 26 + 2 * 106 + 90, 403),
         "damaged: at offset 328, the end record of sample 3: tag 403 where tag 401 belongs",
         {"s1", "s2", "s4", "s5"},
         "lost the bytes from offset 238 to 344"},
        {"UnknownRecordBetweenSamples", Inserted(bank, 238, Fixed(777)),
         "damaged: at offset 238, tag 777 where a sample (400) or the end record (402) belongs",
         kAll, "lost the bytes from offset 238 to 254: no whole sample\n"},
    };
}

// Google Test makes a new fixture object for each case, so each has an empty folder. The salvage
// needs that, because it refuses to write to a file that exists.
class Damaged : public ::testing::TestWithParam<Damage> {
protected:
    TempDir dir;
};

TEST_P(Damaged, EveryCommandSaysSoAndRepairSalvagesWholeSamples) {
    const Damage& d = GetParam();
    const auto path = dir / "bank";
    WriteBytes(path, d.bytes);

    int tried = 0;
    int held = 0;
    // The plain "repair" is among the commands that must refuse: it completes banks that were cut
    // short, but damage inside a bank must leave it with exit status 1 and the file unchanged.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", path},
                                                 {"list", "--json", path},
                                                 {"verify", path},
                                                 {"extract", path, dir / "out"},
                                                 {"repair", path}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Result run = Qorbank(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        // Both streams are searched together, because the commands differ in where they report the
        // damage.
        const bool says = (run.out + run.err).find(d.says) != std::string::npos;
        EXPECT_TRUE(says) << run.out << run.err;
        ++tried;
        // The file is read again after each run, so a command that changed it is missing from the
        // count even if its status and message were right.
        held += run.status == 1 && says && ReadBytes(path) == d.bytes ? 1 : 0;
    }
    EXPECT_EQ(ReadBytes(path), d.bytes) << "repair changed a damaged bank";

    const auto saved = dir / "saved";
    const Result salvage = Qorbank({"repair", "--salvage", saved, path});
    // Exit status 0 is for a salvage that lost nothing. UnknownRecordBetweenSamples keeps all five
    // samples and still expects 1, since the 16 foreign bytes are told as lost.
    EXPECT_EQ(salvage.status, d.lost == nullptr ? 0 : 1) << salvage.out << salvage.err;
    EXPECT_EQ(ReadBytes(path), d.bytes);
    EXPECT_EQ(Names(saved), d.salvaged);
    // The salvaged file has to be a complete bank by itself, with no trace of the damage in its
    // records.
    EXPECT_EQ(Qorbank({"verify", saved}).status, 0);
    if (d.lost != nullptr) {
        EXPECT_NE(salvage.out.find(d.lost), std::string::npos) << salvage.out;
    } else {
        EXPECT_EQ(salvage.out.find("lost"), std::string::npos) << salvage.out;
    }
    // Each salvaged sample holds its sound as stored.
    bank::Layout layout;
    std::string error;
    ASSERT_TRUE(bank::ReadBank(saved, layout, error));
    const Bytes out = ReadBytes(saved);
    std::size_t whole = 0;
    for (const auto& sample : layout.samples) {
        // The digit in the name gives the number the sound was made with: "s4" gives 4, to be
        // compared with Sound(10, 4). This holds only while names are one letter and one digit.
        const unsigned k = unsigned(sample.name[1] - '0');
        const bool same =
            Bytes(out.begin() + std::ptrdiff_t(sample.soundOffset),
                  out.begin() + std::ptrdiff_t(sample.soundOffset + sample.soundLength)) ==
            Sound(10, k);
        EXPECT_TRUE(same) << sample.name;
        whole += same ? 1 : 0;
    }
    // If the list of names is wrong the count is given as 0, so that samples which happen to be
    // intact do not hide a missing or extra one.
    std::printf("[figures] damaged bank (%s): %d commands tried, exit 1 and untouched %d/%d; "
                "salvage kept %zu whole samples of the %zu readable\n",
                d.label, tried, held, tried, Names(saved) == d.salvaged ? whole : 0,
                d.salvaged.size());
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Banks, Damaged, ::testing::ValuesIn(Damages()),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(Salvage, ABankCutShortGivesItsWholeSamplesAndTheCutOneIsTold) {
    TempDir dir;
    const Bytes bank = FiveSamples();
    // The cut is at 26 + 424 + 50 = 500. Sample 5 begins at 450 and its sound data would begin at
    // 500, so its name is whole but none of its sound is left. That is why the message can still
    // name "s5".
    const Bytes cut(bank.begin(), bank.begin() + 26 + 4 * 106 + 50);
    WriteBytes(dir / "bank", cut);
    const Result salvage = Qorbank({"repair", "--salvage", dir / "saved", dir / "bank"});
    EXPECT_EQ(salvage.status, 1);
    EXPECT_EQ(Names(dir / "saved"), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    EXPECT_NE(salvage.out.find("lost the bytes from offset 450 to 500: no whole sample (they "
                               "begin with a part of the sample \"s5\")"),
              std::string::npos)
        << salvage.out;
    EXPECT_EQ(ReadBytes(dir / "bank"), cut);

    // The bank itself is cut short only: repair in place drops the partial sample and no more.
    const Result repair = Qorbank({"repair", dir / "bank"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    // Both ways must give the same bytes: four samples and a new end record.
    EXPECT_EQ(ReadBytes(dir / "bank"), ReadBytes(dir / "saved"));
}

// Exit status 2 is for trouble with the command itself, such as a target that exists or an
// argument left out; 1 is for an input that is no bank.
TEST(Salvage, RefusesToWriteOverAFileOrToReadANonBank) {
    TempDir dir;
    WriteBytes(dir / "bank", FiveSamples());
    WriteBytes(dir / "taken", {'k', 'e', 'e', 'p'});
    const Result taken = Qorbank({"repair", "--salvage", dir / "taken", dir / "bank"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_NE(taken.err.find("exists already"), std::string::npos) << taken.err;
    EXPECT_EQ(ReadBytes(dir / "taken"), (Bytes{'k', 'e', 'e', 'p'}));

    WriteBytes(dir / "letter", {'D', 'e', 'a', 'r', ' ', 's', 'a', 'm', 'p', 'l', 'e', 'r'});
    // This run also covers the form with "=", where the others give the new file as an argument of
    // its own.
    const Result letter =
        Qorbank({"repair", "--salvage=" + (dir / "out").string(), dir / "letter"});
    EXPECT_EQ(letter.status, 1);
    EXPECT_NE(letter.err.find("not a bank file"), std::string::npos) << letter.err;
    // The input has to be judged before the new file is created, or an empty or partial bank would
    // be left behind.
    EXPECT_FALSE(fs::exists(dir / "out"));

    const Result whole = Qorbank({"repair", "--salvage", dir / "copy", dir / "bank"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("a new bank of 5 samples from"), std::string::npos) << whole.out;
    // With nothing to leave out, a salvage is a copy, byte for byte.
    EXPECT_EQ(ReadBytes(dir / "copy"), FiveSamples());
    EXPECT_EQ(Qorbank({"repair", "--salvage"}).status, 2);
}

struct NotABank {
    const char* label;
    Bytes bytes;
};

TEST(NotABankFile, RefusedByEveryCommandAndLeftAsItIs) {
    const Bytes header = Header();
    const std::vector<NotABank> files = {
        {"empty", {}},
        {"all zeros", Bytes(4096, 0)},
        {"one space", {' '}},
        {"a header cut short", Bytes(header.begin(), header.begin() + 11)},
        {"a WAV file", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}},
    };
    int tried = 0;
    int held = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.label);
        // A new folder for each file, so that nothing an earlier run may have left in "out"
        // affects the next.
        TempDir dir;
        const auto path = dir / "file";
        WriteBytes(path, file.bytes);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"list", path},
                                                     {"list", "--json", path},
                                                     {"verify", path},
                                                     {"extract", path, dir / "out"},
                                                     {"repair", path}}) {
            SCOPED_TRACE(args[0]);
            const Result run = Qorbank(args);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            const bool says = (run.out + run.err).find("not a bank file") != std::string::npos;
            EXPECT_TRUE(says) << run.out << run.err;
            // The two verdicts exclude each other: "damaged" is for files that were recognised as
            // banks.
            EXPECT_EQ((run.out + run.err).find("damaged"), std::string::npos) << run.out << run.err;
            ++tried;
            held += run.status == 1 && says && ReadBytes(path) == file.bytes ? 1 : 0;
        }
        EXPECT_EQ(ReadBytes(path), file.bytes);
        // The whole output is compared, so verify must print this one line and no more. The size
        // 11 picks out the header cut short, as no other file in the list has that length.
        EXPECT_EQ(Qorbank({"verify", path}).out,
                  path.string() + ": not a bank file" +
                      (file.bytes.empty()        ? ": it is empty"
                       : file.bytes.size() == 11 ? ": it ends inside the header"
                                                 : "") +
                      "\n");
    }
    std::printf("[figures] files that are no bank: %d runs tried (%zu files, 5 commands), "
                "refused and untouched %d/%d\n",
                tried, files.size(), held, tried);
}

// Names of samples and of files that would clear a terminal's screen or move its cursor are
// shown escaped in every message, so a hostile bank cannot rewrite what the user sees.
TEST(OnATerminal, ControlCharactersInNamesAreShownEscaped) {
    TempDir dir;
    const auto path = dir / "b\x1b[2Jank";
    // No end record of the bank is added here. The first sample takes 88 bytes (16 + 24 + 32 + 16)
    // and so ends at 114; the second takes 87 and ends at 201.
    const Bytes whole = Header() + Sample("e\x1b[2Jvil", Sound(4)) + Sample("k\x1b[Hick", Sound(4));
    // Taking off 20 bytes removes the second sample's end record and the last frame of its sound.
    // The file then ends at 181, the offset named in the salvage message.
    const Bytes cut(whole.begin(), whole.end() - 20);
    WriteBytes(path, cut);
    const std::string shownPath = (dir / "b\\x1b[2Jank").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says; // each somewhere in what the terminal shows
    };
    const std::vector<Case> cases = {
        {{"list", path}, 1, {"1  e\\x1b[2Jvil", shownPath + ": incomplete", "1 \"e\\x1b[2Jvil\""}},
        {{"list", "--json", path}, 1, {"\"name\":\"e\\u001b[2Jvil\"", shownPath + ": incomplete"}},
        {{"verify", path}, 1, {shownPath + ": incomplete", "1 \"e\\x1b[2Jvil\""}},
        {{"extract", path, dir / "out"}, 1, {"e_[2Jvil.wav", shownPath + ": incomplete"}},
        {{"repair", "--salvage", dir / "saved", path},
         1,
         {shownPath + ": lost the bytes from offset 114 to 181",
          "part of the sample \"k\\x1b[Hick\""}},
        {{"repair", path}, 0, {shownPath + ": completed with 1 sample"}},
    };
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result run = RunOnTerminal(QORBANK_PROGRAM, c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        const bool escaped = run.out.find('\x1b') == std::string::npos;
        EXPECT_TRUE(escaped) << "a raw escape reached the terminal";
        held += escaped && run.status == c.status ? 1 : 0;
        for (const std::string& text : c.says) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
        }
    }
    // Escaping is for display only; the salvaged bank keeps the name's raw bytes.
    EXPECT_EQ(Names(dir / "saved"), std::vector<std::string>{"e\x1b[2Jvil"});
    std::printf(
        "[figures] names with ESC on a terminal: %zu commands tried, no raw escape %d/%zu\n",
        cases.size(), held, cases.size());
}

// A reader of standard output must never take part of it for all of it.
TEST(StandardOutput, AWriteThatFailsIsAnError) {
    TempDir dir;
    WriteBytes(dir / "bank", FiveSamples());
    ProcessOptions full;
    // On Linux each write to /dev/full fails for lack of space, so even one short line of output
    // is enough to provoke the error.
    full.stdoutFile = "/dev/full";
    int tried = 0;
    int held = 0;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", dir / "bank"},
          {"list", "--json", dir / "bank"},
          {"verify", dir / "bank"},
          {"extract", dir / "bank", dir / "out"},
          {"repair", dir / "bank"},
          {"repair", "--salvage", dir / "saved", dir / "bank"},
          {"list", "--help"},
          {"--help"},
          {"--version"}}) {
        // The remainder keeps the index in range for commands of one word: 1 % 1 is 0, so "--help"
        // is shown twice, while longer ones show their second word.
        SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
        const Result run = Qorbank(args, full);
        // The bank is whole and the commands are valid, so the failed output alone must raise the
        // status to 2, for help and version texts too.
        EXPECT_EQ(run.status, 2) << run.err;
        const bool says =
            run.err.find("standard output: No space left on device") != std::string::npos;
        EXPECT_TRUE(says) << run.err;
        ++tried;
        held += run.status == 2 && says ? 1 : 0;
    }
    std::printf("[figures] standard output on /dev/full: %d commands tried, exit 2 %d/%d\n", tried,
                held, tried);
}

} // namespace
