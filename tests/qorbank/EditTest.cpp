// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank add, remove, rename, move and merge, run as the installed program runs: what each
// makes of a bank, read back by a parser of the tests' own and compared with a bank put
// together byte by byte; what each refuses, leaving the bank as it was; and interruptions.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <Replacement.h>

#include "AudioFixtures.h"
#include "BankParse.h"
#include "QorbankTesting.h"
#include "RunningProgram.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::ReadXattr;
using testing_support::RunningProgram;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteText;

// Runs the program and hands back its exit status with what it wrote to standard output and
// standard error. The tests that must act on a program while it still works, by a signal or a
// second writer, use RunningProgram instead.
Result Qorbank(const std::vector<std::string>& args) {
    return RunProcess(QORBANK_PROGRAM, args);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Names of the files directly in folder that BReplacement takes for unfinished replacements of a
// qorbank file; subfolders are not searched. Tests ask for an empty result after every run that
// had the chance to tidy up, and only a SIGKILL is allowed to leave something here.
std::vector<std::string> Partials(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (BReplacement::IsPartialName(entry.path().filename().string(), "qorbank")) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

struct Entry {
    std::string name;
    Bytes sound;
};

// Builds the bytes a correct program has to produce, without running it: header, one record for
// each entry in order, end record. No entries gives Header() + End(), which is what removing all
// five samples must leave.
Bytes BankOf(const std::vector<Entry>& entries) {
    Bytes bytes = Header();
    for (const Entry& entry : entries) {
        bytes = bytes + Sample(entry.name, entry.sound);
    }
    return bytes + End();
}

// The samples of a complete bank as the tests' own parser reads them; a bank that is not
// complete fails the test.
std::vector<Entry> Parsed(const fs::path& path) {
    // The checks are EXPECT because an ASSERT returns without a value and cannot stand in a
    // function that returns one. A bank that parsed but is not complete still gives its samples,
    // and one that did not parse gives none, so callers that index the result compare sizes first.
    const auto parsed = app_testing::ParseBank(ReadBytes(path));
    EXPECT_TRUE(parsed && parsed->complete && parsed->trailing == 0) << path;
    std::vector<Entry> entries;
    if (parsed) {
        for (const auto& sample : parsed->samples) {
            entries.push_back({sample.name, sample.sound});
        }
    }
    return entries;
}

// Joins the names into one string so that a failed comparison shows both orders at a glance, as in
// "[kick.wav, hat.wav]". No entries gives "[]".
std::string NamesOf(const std::vector<Entry>& entries) {
    std::string names;
    for (const Entry& entry : entries) {
        names += (names.empty() ? "" : ", ") + entry.name;
    }
    return "[" + names + "]";
}

// Five samples, two of them named alike; sounds of different lengths, one empty.
const std::vector<Entry>& Five() {
    // The position in this list is what Expect's picks count from 0, while the program counts
    // samples from 1: snare.wav stands at 1 and 3 here and is reported as samples 2 and 4.
    // Changing the order, the names or the lengths upsets the expected results, the messages and
    // the offset 154 used further down.
    static const std::vector<Entry> five = {
        {"kick.wav", Sound(10, 1)}, {"snare.wav", Sound(20, 2)}, {"hat.wav", Sound(0, 3)},
        {"snare.wav", Sound(5, 4)}, {"tom.wav", Sound(7, 5)},
    };
    return five;
}

// "2" is Five()[2] as it is, "2=crash.wav" the same under the new name.
std::vector<Entry> Expect(const std::vector<std::string>& picks) {
    std::vector<Entry> entries;
    for (const std::string& pick : picks) {
        const auto equals = pick.find('=');
        // Without '=' the position is npos and substr takes the whole pick. For "4=floor tom.wav"
        // it is 1, so "4" selects tom.wav and the text after the sign becomes its name, the sound
        // staying as it was. A pick has to begin with a number from 0 to 4, as the index is not
        // checked.
        Entry entry = Five()[std::stoul(pick.substr(0, equals))];
        if (equals != std::string::npos) {
            entry.name = pick.substr(equals + 1);
        }
        entries.push_back(entry);
    }
    return entries;
}

struct EditCase {
    const char* label;
    std::vector<std::string> args; // the command, then its operands after BANK
    int status;
    // Left empty for a refusal, where it is not read. With status 0 an empty list is a real
    // expectation: a bank with no samples.
    std::vector<std::string> result; // for status 0, as Expect takes it
    // Only a part of the output to look for. Some cases point into the strings declared at the top
    // of the test, so those must outlive the table.
    const char* message;             // on standard error for a refusal, on standard output else
};

// Runs each case on a fresh copy of the five-sample bank. The table covers first, last and middle
// samples, selection by number and by name, a name two samples share, and operands just outside
// the range. "move 1 5" means the sample ends up fifth and the others close up, giving 1, 2, 3, 4,
// 0; "remove 1 kick.wav" names one sample in two ways and must take away just that one, leaving 4.
TEST(Edit, RemoveRenameAndMoveMakeTheBankExpected) {
    const std::string holds = "there is no sample ";
    const std::string twice = "2 samples are named \"snare.wav\" (2, 4); give the number";
    const std::string badName = "cannot be a sample's name: it must be one file name";
    const EditCase cases[] = {
        {"remove first", {"remove", "1"}, 0, {"1", "2", "3", "4"}, "removed sample 1 \"kick.wav\""},
        {"remove last", {"remove", "5"}, 0, {"0", "1", "2", "3"}, "removed sample 5 \"tom.wav\""},
        {"remove middle by name",
         {"remove", "hat.wav"},
         0,
         {"0", "1", "3", "4"},
         "removed sample 3 \"hat.wav\""},
        {"remove all", {"remove", "1", "2", "3", "4", "5"}, 0, {}, "0 samples left"},
        {"remove one named twice over",
         {"remove", "1", "kick.wav"},
         0,
         {"1", "2", "3", "4"},
         "4 samples left"},
        {"remove a name two samples have", {"remove", "snare.wav"}, 2, {}, twice.c_str()},
        {"remove past the end", {"remove", "6"}, 2, {}, "there is no sample 6: it holds 5"},
        {"remove sample 0", {"remove", "0"}, 2, {}, holds.c_str()},
        {"remove a name no sample has", {"remove", "clap.wav"}, 2, {}, "no sample is named"},
        {"remove one good, one bad", {"remove", "1", "7"}, 2, {}, holds.c_str()},
        {"rename first",
         {"rename", "1", "bd.wav"},
         0,
         {"0=bd.wav", "1", "2", "3", "4"},
         "sample 1 \"kick.wav\" is now \"bd.wav\""},
        {"rename last",
         {"rename", "5", "floor tom.wav"},
         0,
         {"0", "1", "2", "3", "4=floor tom.wav"},
         "is now \"floor tom.wav\""},
        {"rename middle by name",
         {"rename", "hat.wav", "hh"},
         0,
         {"0", "1", "2=hh", "3", "4"},
         "sample 3 \"hat.wav\""},
        {"rename to a name in use",
         {"rename", "1", "tom.wav"},
         0,
         {"0=tom.wav", "1", "2", "3", "4"},
         "is now"},
        {"rename a name two samples have", {"rename", "snare.wav", "x"}, 2, {}, twice.c_str()},
        {"rename past the end", {"rename", "9", "x"}, 2, {}, "there is no sample 9"},
        {"rename to nothing", {"rename", "1", ""}, 2, {}, badName.c_str()},
        {"rename to .", {"rename", "1", "."}, 2, {}, badName.c_str()},
        {"rename to ..", {"rename", "1", ".."}, 2, {}, badName.c_str()},
        {"rename to a path", {"rename", "1", "kit/kick.wav"}, 2, {}, badName.c_str()},
        {"move first to last",
         {"move", "1", "5"},
         0,
         {"1", "2", "3", "4", "0"},
         "sample 1 \"kick.wav\" is now sample 5"},
        {"move last to first", {"move", "5", "1"}, 0, {"4", "0", "1", "2", "3"}, "now sample 1"},
        {"move middle by name",
         {"move", "hat.wav", "2"},
         0,
         {"0", "2", "1", "3", "4"},
         "now sample 2"},
        {"move to its own place", {"move", "3", "3"}, 0, {"0", "1", "2", "3", "4"}, "now sample 3"},
        {"move a name two samples have", {"move", "snare.wav", "1"}, 2, {}, twice.c_str()},
        {"move past the end", {"move", "6", "1"}, 2, {}, "there is no sample 6"},
        {"move to past the end",
         {"move", "1", "6"},
         2,
         {},
         "there is no position \"6\": it must be a number from 1 to 5"},
        {"move to position 0", {"move", "1", "0"}, 2, {}, "there is no position \"0\""},
        {"move to a word", {"move", "1", "first"}, 2, {}, "there is no position \"first\""},
    };
    const Bytes original = BankOf(Five());
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case keeps one edit from showing in the next and lets the check
        // for partial files see this run alone.
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        WriteBytes(bank, original);
        // The bank's path goes between the command and its operands: {"move", "1", "5"} is run as
        // move, the path of kit.qorbank, 1, 5.
        std::vector<std::string> args{c.args[0], bank.string()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const Result run = Qorbank(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            const std::vector<Entry> expected = Expect(c.result);
            const std::vector<Entry> parsed = Parsed(bank);
            // Names, count and sounds are compared before the whole file, because a difference in
            // the bytes alone would not tell which sample is wrong.
            EXPECT_EQ(NamesOf(parsed), NamesOf(expected));
            // The loop below indexes both lists by one counter, so unequal sizes must stop the
            // test here.
            ASSERT_EQ(parsed.size(), expected.size());
            for (std::size_t i = 0; i < parsed.size(); ++i) {
                EXPECT_EQ(parsed[i].sound, expected[i].sound) << "sample " << i + 1;
            }
            // Every record of a sample left alone as it was, and nothing else in the file.
            EXPECT_EQ(ReadBytes(bank), BankOf(expected));
            // An extended attribute lies outside the file's contents, so the byte comparison above
            // says nothing about it.
            EXPECT_EQ(ReadXattr(bank, "user.mime_type"), "audio/QOR-Bank");
            EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
        } else {
            // A refusal must not touch the file at all. In "remove one good, one bad" sample 1
            // exists and 7 does not, and sample 1 has to stay: the operands are carried out
            // together or not at all.
            EXPECT_EQ(ReadBytes(bank), original);
            EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        }
        EXPECT_TRUE(Partials(dir.path()).empty());
    }
}

// Checks merge by whole files against BankOf, then its warnings and its handling of OUT. The steps
// build on one another: out.qorbank is made, refused, then replaced, and b.qorbank is at last
// overwritten with its own samples followed by those of a.
TEST(Edit, MergeJoinsBanksInOrder) {
    const std::vector<Entry> second = {{"tom.wav", Sound(3, 9)}, {"clap.wav", Sound(4, 8)}};
    TempDir dir;
    const fs::path a = dir / "a.qorbank";
    const fs::path b = dir / "b.qorbank";
    WriteBytes(a, BankOf(Five()));
    WriteBytes(b, BankOf(second));
    // The expected order is that of the operands. The first bank gives samples 1 to 5, so the
    // second bank's tom.wav is 6 in the result and still 1 in its own file; the warning below
    // quotes both numbers.
    std::vector<Entry> both = Five();
    both.insert(both.end(), second.begin(), second.end());

    const fs::path out = dir / "out.qorbank";
    const Result merged = Qorbank({"merge", out.string(), a.string(), b.string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(ReadBytes(out), BankOf(both));
    EXPECT_EQ(NamesOf(Parsed(out)), NamesOf(both));
    EXPECT_EQ(ReadXattr(out, "user.mime_type"), "audio/QOR-Bank");
    EXPECT_TRUE(Contains(merged.out, "7 samples from 2 banks")) << merged.out;
    // Names already in the bank: the one within a (4 after 2) and the one between the banks.
    EXPECT_TRUE(Contains(merged.err, "warning: sample 4 \"snare.wav\" (" + a.string() +
                                         " 4) has the same name as sample 2"))
        << merged.err;
    EXPECT_TRUE(Contains(merged.err, "warning: sample 6 \"tom.wav\" (" + b.string() +
                                         " 1) has the same name as sample 5"))
        << merged.err;

    // An existing OUT is replaced only when asked.
    const Bytes before = ReadBytes(out);
    const Result again = Qorbank({"merge", out.string(), b.string()});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(Contains(again.err, out.string() + ": exists; --force replaces it")) << again.err;
    EXPECT_EQ(ReadBytes(out), before);
    const Result forced = Qorbank({"merge", "-f", out.string(), b.string()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // Forcing replaces what OUT held: the seven samples are gone and only the two of b remain,
    // since OUT was not itself among the inputs.
    EXPECT_EQ(ReadBytes(out), BankOf(second));

    // OUT among the banks: what it held, then the rest.
    const Result onto = Qorbank({"merge", "--force", b.string(), b.string(), a.string()});
    ASSERT_EQ(onto.status, 0) << onto.err;
    // Taken from the lists in memory, because b.qorbank has been overwritten by now. If merge
    // emptied OUT before reading it as an input, the first two samples would be missing here.
    std::vector<Entry> bThenA = second;
    bThenA.insert(bThenA.end(), Five().begin(), Five().end());
    EXPECT_EQ(ReadBytes(b), BankOf(bThenA));

    // A bank that cannot be read, or is not complete: nothing is made.
    WriteBytes(dir / "cut.qorbank", Header() + Sample("x", Sound(2)));
    // The first input is good in both rounds, so the refusal is due to the second, and new.qorbank
    // must not appear even though a could be read. A file that is missing gives status 2, one
    // whose contents are not a complete bank gives 1.
    for (const auto& [input, status] :
         {std::pair{dir / "missing.qorbank", 2}, std::pair{dir / "cut.qorbank", 1}}) {
        SCOPED_TRACE(input.string());
        const Result refused =
            Qorbank({"merge", (dir / "new.qorbank").string(), a.string(), input.string()});
        EXPECT_EQ(refused.status, status) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "new.qorbank"));
    }
    EXPECT_TRUE(Partials(dir.path()).empty());
}

// Banks each command must refuse, and leave as they are.
TEST(Edit, ABankThatIsNotCompleteIsRefusedAndLeftAlone) {
    // Tries each kind of damage with each command, 25 runs, every one on its own copy. All must
    // end with status 1, say what is wrong, point to qorbank repair and leave the bytes as they
    // were.
    const Bytes whole = BankOf(Five());
    Bytes flipped = whole;
    // Sample 2 starts after the 26 bytes of the header and the 112 of sample 1, at 138, and the
    // tag lies 16 bytes on, at 154, the offset the message must give. 802 is 0x322, and turning
    // over bit 0x02 of its low byte gives 0x320, which is 800.
    flipped[26 + 112 + 16] ^= 0x02; // sample 2's name tag: 802 reads as 800
    // The end record is the last 16 bytes; without it the five samples are whole but the bank is
    // not finished.
    const Bytes noEnd(whole.begin(), whole.end() - 16);
    const Bytes cut = Sample("cut.wav", Sound(4));
    // Five whole samples followed by the first 40 bytes of a sixth. This must be reported as the
    // missing end record is, not as damage.
    const Bytes partOfASample = noEnd + Bytes(cut.begin(), cut.begin() + 40);
    struct Damage {
        const char* label;
        Bytes bytes;
        const char* says;
    };
    const Damage damages[] = {
        {"a flipped bit in sample 2", flipped, "damaged: at offset 154"},
        {"no end record", noEnd, "incomplete, no end record"},
        {"part of a sample at the end", partOfASample, "incomplete, no end record"},
        {"bytes after the end record", whole + Bytes{1, 2, 3}, "3 bytes after the end record"},
        {"a letter", Bytes{'D', 'e', 'a', 'r', '\n'}, "not a bank"},
    };
    TempDir sounds;
    // A sound that add could take, so that a refusal can only come from the bank. It lives in a
    // folder of its own, apart from the one searched for partial files.
    const auto wav = audio_fixtures::Make(audio_fixtures::Kind::Stereo16, sounds.path());
    const std::vector<std::vector<std::string>> commands = {
        {"add", wav.path.string()}, {"remove", "1"},    {"rename", "1", "x"},
        {"move", "1", "2"},         {"merge-into", ""},
    };
    for (const Damage& damage : damages) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(damage.label) + ", " + command[0]);
            TempDir dir;
            const fs::path bank = dir / "kit.qorbank";
            WriteBytes(bank, damage.bytes);
            std::vector<std::string> args;
            // "merge-into" is not a command of the program but a mark for this loop: the damaged
            // bank becomes an input of merge instead of the file being edited, and the empty
            // operand beside it is not passed on.
            if (command[0] == "merge-into") {
                args = {"merge", (dir / "out.qorbank").string(), bank.string()};
            } else {
                args = {command[0], bank.string()};
                args.insert(args.end(), command.begin() + 1, command.end());
            }
            const Result run = Qorbank(args);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Contains(run.err, damage.says)) << run.err;
            EXPECT_TRUE(Contains(run.err, "qorbank repair")) << run.err;
            EXPECT_EQ(ReadBytes(bank), damage.bytes);
            EXPECT_FALSE(fs::exists(dir / "out.qorbank"));
            EXPECT_TRUE(Partials(dir.path()).empty());
        }
    }
}

// The edit commands work on a bank that exists; none of them may create one, which is left to
// build and merge. The last two rows give a folder in place of the bank and expect the same status
// 2.
TEST(Edit, ABankThatIsNotThereIsNotMade) {
    TempDir dir;
    const fs::path bank = dir / "none.qorbank";
    const std::vector<std::vector<std::string>> commands = {
        {"add", bank.string(), (dir / "x.wav").string()},
        {"remove", bank.string(), "1"},
        {"rename", bank.string(), "1", "x"},
        {"move", bank.string(), "1", "1"},
        {"add", dir.path().string(), (dir / "x.wav").string()},
        {"remove", dir.path().string(), "1"},
    };
    for (const auto& args : commands) {
        // The path is part of the trace because add and remove each occur twice in the list, once
        // with a missing file and once with a folder.
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Result run = Qorbank(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_FALSE(fs::exists(bank));
        EXPECT_TRUE(Partials(dir.path()).empty());
    }
}

// Real sounds for add, and a long run for the interruptions.
class AddSounds : public testing::Test {
protected:
    // Runs once before the first test of the suite, so the sounds are shared and no test may
    // change them. The tests pick files by index, and the order of kinds fixes what each index
    // means: files_[0] is Stereo16, files_[2] is Flac.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const audio_fixtures::Kind kinds[] = {
            audio_fixtures::Kind::Stereo16, audio_fixtures::Kind::Mono16,
            audio_fixtures::Kind::Flac,     audio_fixtures::Kind::Vorbis,
            audio_fixtures::Kind::OneFrame, audio_fixtures::Kind::Empty,
        };
        for (const auto kind : kinds) {
            files_.push_back(audio_fixtures::Make(kind, folder_->path()).path.string());
        }
        fs::create_directory(Many());
        // 150 names for one file, enough to keep an add busy while a test interferes. The names
        // run from take1000.wav to take1149.wav, so they all have the same number of digits. A
        // hard link cannot cross file systems, which is why the folder lies inside folder_.
        for (int i = 0; i < 150; ++i) {
            fs::create_hard_link(files_[0], Many() / ("take" + std::to_string(1000 + i) + ".wav"));
        }
    }
    // The list must be emptied along with the folder: when tests are repeated in one process,
    // set-up runs again and would append its new paths after the old, dead ones.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        files_.clear();
    }
    static fs::path Many() { return folder_->path() / "many"; }

    static Result Build(const fs::path& bank, const std::vector<std::string>& files) {
        std::vector<std::string> args{"build", "-f", bank.string()};
        args.insert(args.end(), files.begin(), files.end());
        return Qorbank(args);
    }

    // A pointer rather than an object, so that the folder is made and removed by the suite's
    // set-up and tear-down instead of with the program's static objects. Many() follows it and is
    // valid only between the two.
    static TempDir* folder_;
    static std::vector<std::string> files_;
};

TempDir* AddSounds::folder_ = nullptr;
std::vector<std::string> AddSounds::files_;

// Adds files to a bank, builds a second bank from the earlier and added files together, and
// requires both to be equal byte for byte. The third case has f[1] on both sides, so a repeated
// name must not change the result either.
TEST_F(AddSounds, AddingEqualsBuildingAllAtOnce) {
    const std::vector<std::string>& f = files_;
    struct Case {
        const char* label;
        std::vector<std::string> first; // what the bank is built of; empty for an empty bank
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"to an empty bank", {}, {f[0], f[1]}},
        {"to a bank of one", {f[2]}, {f[3], f[0]}},
        {"to a bank of many", {f[0], f[1], f[2], f[3]}, {f[4], f[5], f[1]}},
        {"one file", {f[0], f[3]}, {f[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        // The empty bank is written by hand instead of being built from an empty list of files.
        if (c.first.empty()) {
            WriteBytes(bank, Header() + End()); // the bank a window closes with no drop
        } else {
            ASSERT_EQ(Build(bank, c.first).status, 0);
        }
        const Bytes before = ReadBytes(bank);
        std::vector<std::string> args{"add", bank.string()};
        args.insert(args.end(), c.added.begin(), c.added.end());
        const Result add = Qorbank(args);
        ASSERT_EQ(add.status, 0) << add.err;

        std::vector<std::string> all = c.first;
        all.insert(all.end(), c.added.begin(), c.added.end());
        ASSERT_EQ(Build(dir / "all.qorbank", all).status, 0);
        EXPECT_EQ(ReadBytes(bank), ReadBytes(dir / "all.qorbank"));
        // The earlier samples are where they were: the old bank up to its end record.
        const Bytes after = ReadBytes(bank);
        // All of the old bank but its 16-byte end record has to be found unchanged at the start of
        // the new one. std::equal reads that many bytes from after as well, so the bank must not
        // have become shorter.
        EXPECT_TRUE(std::equal(before.begin(), before.end() - 16, after.begin()));
        EXPECT_EQ(ReadXattr(bank, "user.mime_type"), "audio/QOR-Bank");
        // The window's trace line for each file, and a line each on standard error.
        std::istringstream trace(add.out);
        int tries = 0;
        for (std::string line; std::getline(trace, line);) {
            // rfind with position 0 can only match at the start of the line, which makes this a
            // test for the prefix.
            tries += line.rfind("try lo load ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(tries, int(c.added.size())) << add.out;
        EXPECT_TRUE(Contains(add.err, std::to_string(c.added.size()) + " of " +
                                          std::to_string(c.added.size())))
            << add.err;
    }
}

TEST_F(AddSounds, AFolderIsAddedInNaturalOrderAndWhatHoldsNoSoundIsLeftOut) {
    TempDir dir;
    const fs::path kit = dir / "kit";
    fs::create_directory(kit);
    // The files are created in the order 10, 2, 1, and plain text order would be kick1, kick10,
    // kick2. Only comparing the numbers as numbers gives the kick1, kick2, kick10 expected below.
    for (const char* name : {"kick10.wav", "kick2.wav", "kick1.wav"}) {
        fs::copy_file(files_[0], kit / name);
    }
    WriteText(kit / "notes.txt", "not a sound\n");
    const fs::path bank = dir / "kit.qorbank";
    ASSERT_EQ(Build(bank, {files_[1]}).status, 0);
    const Result add = Qorbank({"add", bank.string(), kit.string()});
    // A file left out of a folder because it holds no sound is not a failure, so the status stays
    // 0 and the text file is not counted in "3 of 3". The four samples are the one built in and
    // the three added.
    EXPECT_EQ(add.status, 0) << "nothing was refused: " << add.err;
    EXPECT_TRUE(Contains(add.err, "left out 1 file that holds no sound: notes.txt\n")) << add.err;
    EXPECT_FALSE(Contains(add.err, "refused")) << add.err;
    EXPECT_TRUE(Contains(add.err, "3 of 3 files added; it holds 4 samples")) << add.err;
    std::vector<std::string> names;
    for (const Entry& entry : Parsed(bank)) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{fs::path(files_[1]).filename().string(), "kick1.wav",
                                               "kick2.wav", "kick10.wav"}));
}

TEST_F(AddSounds, ANameAlreadyInTheBankIsAddedWithAWarning) {
    TempDir dir;
    const fs::path bank = dir / "kit.qorbank";
    ASSERT_EQ(Build(bank, {files_[0], files_[1]}).status, 0);
    // The bank holds two samples, so these become 3, 4 and 5. Samples 4 and 5 both repeat the name
    // of sample 1, and each warning must refer to that first holder of the name, not 5 to 4.
    const Result add = Qorbank({"add", bank.string(), files_[2], files_[0], files_[0]});
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string name = fs::path(files_[0]).filename().string();
    EXPECT_TRUE(
        Contains(add.err, "warning: sample 4 \"" + name + "\" has the same name as sample 1"))
        << add.err;
    EXPECT_TRUE(
        Contains(add.err, "warning: sample 5 \"" + name + "\" has the same name as sample 1"))
        << add.err;
    EXPECT_EQ(Parsed(bank).size(), 5u);
}

// The exits and options add shares with build.
TEST_F(AddSounds, QuietAndMissingInputsAsForBuild) {
    TempDir dir;
    const fs::path bank = dir / "kit.qorbank";
    ASSERT_EQ(Build(bank, {files_[0]}).status, 0);
    for (const char* quiet : {"-q", "--quiet"}) {
        SCOPED_TRACE(quiet);
        // Each round adds the same file, so the second brings a name the bank already has.
        // Standard error must be empty then too, which means that quiet also covers the warning
        // about equal names.
        const Result add = Qorbank({"add", quiet, bank.string(), files_[1]});
        EXPECT_EQ(add.status, 0) << add.err;
        EXPECT_EQ(add.out, "") << "no trace lines";
        EXPECT_EQ(add.err, "") << "nothing said of an add that went well";
    }
    // A file that is not there is trouble with the command; the bank takes the others.
    const Result missing = Qorbank({"add", bank.string(), (dir / "gone.wav").string(), files_[2]});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "1 of 2 files added, 1 refused; it holds 4 samples"))
        << missing.err;
    // One sample built in, two from the quiet rounds and files_[2]: the missing file ahead of it
    // in the operands did not stop it from being added.
    EXPECT_EQ(Parsed(bank).size(), 4u);
}

TEST_F(AddSounds, ABankIsNotAddedToItself) {
    TempDir dir;
    const fs::path bank = dir / "kit.qorbank";
    ASSERT_EQ(Build(bank, {files_[0]}).status, 0);
    const Bytes before = ReadBytes(bank);
    // The bank comes after a file that could be added, so the unchanged bytes show that the inputs
    // are looked at before anything is written.
    const Result self = Qorbank({"add", bank.string(), files_[1], bank.string()});
    EXPECT_EQ(self.status, 2) << self.err;
    EXPECT_TRUE(Contains(self.err, "is also an input")) << self.err;
    EXPECT_EQ(ReadBytes(bank), before);
    // A folder that holds the bank stands for its other files.
    fs::copy_file(files_[1], dir / "hat.wav");
    const Result folder = Qorbank({"add", bank.string(), dir.path().string()});
    EXPECT_EQ(folder.status, 0) << folder.err;
    // The folder holds kit.qorbank and hat.wav. The bank is passed over without an error and only
    // hat.wav joins the one sample already there.
    EXPECT_EQ(Parsed(bank).size(), 2u);
}

// While one add works through 150 files, six other commands try to write to the same bank. Each
// must be turned away with exactly one line, and the first add must finish as if they had not been
// run.
TEST_F(AddSounds, ASecondWriterIsRefused) {
    TempDir dir;
    const fs::path bank = dir / "kit.qorbank";
    WriteBytes(bank, BankOf(Five()));
    RunningProgram first(QORBANK_PROGRAM, {"add", bank.string(), Many().string()});
    // Three reported files prove that the first program has the bank open and is at work; starting
    // the others earlier would leave it to chance which of them got there first.
    ASSERT_TRUE(first.WaitForLines("added ", 3)) << first.Wait().err;
    const std::vector<std::vector<std::string>> writers = {
        {"add", bank.string(), files_[0]},
        {"remove", bank.string(), "1"},
        {"rename", bank.string(), "1", "x"},
        {"move", bank.string(), "1", "2"},
        {"merge", "-f", bank.string(), bank.string()},
        {"build", "-f", bank.string(), files_[0]},
    };
    for (const auto& args : writers) {
        SCOPED_TRACE(args[0]);
        const Result second = Qorbank(args);
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_EQ(second.err, "qorbank " + args[0] + ": " + bank.string() +
                                  " is open for writing in another program\n");
    }
    const RunningProgram::End end = first.Wait();
    EXPECT_TRUE(end.exited && end.code == 0) << end.err;
    // The count also shows that none of the refused commands took effect: a remove would leave
    // 154, another add 156.
    EXPECT_EQ(Parsed(bank).size(), 5u + 150u);
    EXPECT_TRUE(Partials(dir.path()).empty());
}

// A signal ends add as closing the window does: the bank complete with what was added.
TEST_F(AddSounds, AnInterruptedAddCompletesTheBank) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        WriteBytes(bank, BankOf(Five()));
        const Bytes before = ReadBytes(bank);
        RunningProgram add(QORBANK_PROGRAM, {"add", bank.string(), Many().string()});
        // The signal may be sent only after some files are in, otherwise the lower bound below
        // would not hold.
        ASSERT_TRUE(add.WaitForLines("added ", 3)) << add.Wait().err;
        add.Signal(signal);
        const RunningProgram::End end = add.Wait();
        // exited is false when a signal ended the program, and code then holds the signal's
        // number. The bank must be completed first and the program still die of the signal, so
        // that whoever started it can tell.
        EXPECT_FALSE(end.exited) << "ends by the signal: " << end.err;
        EXPECT_EQ(end.code, signal);
        const std::vector<Entry> parsed = Parsed(bank);
        // At least the five old samples and the three seen to be added, and fewer than 155, which
        // would mean that the signal did not cut the work short.
        EXPECT_GE(parsed.size(), 5u + 3u);
        EXPECT_LT(parsed.size(), 5u + 150u);
        const Bytes after = ReadBytes(bank);
        EXPECT_TRUE(std::equal(before.begin(), before.end() - 16, after.begin()));
        EXPECT_EQ(ReadXattr(bank, "user.mime_type"), "audio/QOR-Bank");
    }
}

// A rewrite killed at any moment: the old bank byte for byte, or the new one whole.
TEST(Edit, AKilledRewriteLeavesTheOldBankOrTheNew) {
    // Large enough that a rewrite takes a while: 6 samples of 4 MiB.
    std::vector<Entry> big;
    for (unsigned i = 0; i < 6; ++i) {
        // 1 << 20 values of 4 bytes each make the 4 MiB, so the bank is about 24 MiB. Different
        // second arguments set the sounds apart.
        big.push_back({"take" + std::to_string(i) + ".wav", Sound(1 << 20, i + 1)});
    }
    const Bytes original = BankOf(big);
    std::vector<Entry> without = big;
    without.erase(without.begin());
    const Bytes removed = BankOf(without);

    // Kills spread over the time a whole rewrite takes, and a little past it.
    const auto started = std::chrono::steady_clock::now();
    {
        TempDir dir;
        WriteBytes(dir / "kit.qorbank", original);
        ASSERT_EQ(Qorbank({"remove", (dir / "kit.qorbank").string(), "1"}).status, 0);
    }
    // The time also covers writing the test bank, so it is longer than the run of the program
    // alone and the delays taken from it reach past the end of the rewrite.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // These counts are only printed. How the kills divide between old and new depends on the speed
    // of the machine, so no share is required.
    int old = 0;
    int replaced = 0;
    for (int step = 0; step <= 20; ++step) {
        // Step 0 kills at once, step 16 after the whole measured time and step 20 after 1.25 times
        // that; with 80000 us measured, the last delay is 100000 us. Multiplying before dividing
        // keeps the integer steps even.
        const auto delay = whole * step / 16;
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        WriteBytes(bank, original);
        RunningProgram remove(QORBANK_PROGRAM, {"remove", bank.string(), "1"});
        std::this_thread::sleep_for(delay);
        // SIGKILL cannot be caught, so the program gets no chance to clean up and the bank's state
        // rests on how the rewrite itself is ordered.
        remove.Signal(SIGKILL);
        // The file is read only once the program is gone and can no longer change it. How it ended
        // is not checked, as at the late steps it may have finished before the kill.
        remove.Wait();
        const Bytes after = ReadBytes(bank);
        EXPECT_TRUE(after == original || after == removed) << after.size() << " bytes";
        old += after == original ? 1 : 0;
        replaced += after == removed ? 1 : 0;
        // What a kill may leave behind says what it is.
        for (const std::string& partial : Partials(dir.path())) {
            // Filled with the name of the file that the partial one was to replace, so that a
            // leftover can be matched to its bank.
            std::string meant;
            EXPECT_TRUE(BReplacement::IsPartialName(partial, "qorbank", &meant));
            EXPECT_EQ(meant, "kit.qorbank");
        }
    }
    std::printf("[figures] rewrite (%lld us) killed by SIGKILL: %d old bank, %d new bank\n",
                static_cast<long long>(whole.count()), old, replaced);

    // Signals the program can answer take the partial file along.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        WriteBytes(bank, original);
        // Merging the bank with itself onto itself writes twice its size, 12 samples, which gives
        // the signal more time to arrive during the rewrite.
        RunningProgram merge(QORBANK_PROGRAM,
                             {"merge", "-f", bank.string(), bank.string(), bank.string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        merge.Signal(signal);
        const RunningProgram::End end = merge.Wait();
        std::vector<Entry> twice = big;
        twice.insert(twice.end(), big.begin(), big.end());
        const Bytes after = ReadBytes(bank);
        // After 5 ms the merge may not have begun writing, may be in the middle or may be done, so
        // both outcomes are accepted and only a mixture of the two fails.
        EXPECT_TRUE(after == original || after == BankOf(twice)) << after.size() << " bytes";
        // The old bank still in place means that the signal won: the program must then have ended
        // by it and removed its partial file. If the merge was completed first, either way of
        // ending is accepted.
        if (after == original) {
            EXPECT_TRUE(Partials(dir.path()).empty());
            EXPECT_FALSE(end.exited);
        }
    }
}

} // namespace
