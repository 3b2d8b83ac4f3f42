// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank as the tools around it are used: quiet runs, flags combined and placed anywhere,
// builds that add nothing, names that repeat, names a sample may not have, SAMPLE arguments
// that could mean two samples, and single samples taken out. Each table runs the program as
// it is installed and checks what it says and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AudioFixtures.h"
#include "BankParse.h"
#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteText;

// Passes the arguments to the program exactly as given. Tests of the fixture go through Run
// instead, which first turns the placeholders into paths.
Result Qorbank(const std::vector<std::string>& args) {
    return RunProcess(QORBANK_PROGRAM, args);
}

// An empty part is found in any text, so an expected error of nothing but "..." would accept every
// output.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The list is empty in three cases: no such file, a file that does not parse as a bank, and a bank
// without samples. A caller that has to tell these apart must look at the file as well, as
// QuietFlagsAndWhatGoesIn does with fs::exists.
std::vector<std::string> NamesIn(const fs::path& bank) {
    std::vector<std::string> names;
    // A missing bank is a normal outcome here, since a build that adds nothing creates none, so it
    // is answered before any read.
    if (!fs::exists(bank)) {
        return names;
    }
    const auto parsed = app_testing::ParseBank(ReadBytes(bank));
    if (parsed) {
        for (const auto& sample : parsed->samples) {
            names.push_back(sample.name);
        }
    }
    return names;
}

// BANK, OUT and "@FILE" in args stand for paths in the test's folder.
std::vector<std::string> Expanded(std::vector<std::string> args, const fs::path& dir) {
    // The arguments were taken by value, so this rewrites a copy and the tables keep their
    // placeholders.
    for (std::string& arg : args) {
        // Only an argument that is exactly BANK or OUT is replaced; the same letters inside a
        // longer argument stay as they are. A sample therefore cannot be given either name through
        // Run.
        if (arg == "BANK" || arg == "OUT") {
            arg = (dir / arg).string();
        } else if (arg.size() > 1 && arg[0] == '@') {
            // The rest after the @ may hold folders: "@sub/kick.wav" becomes sub/kick.wav below
            // the test's folder. A lone "@" fails the size test and is passed on unchanged.
            arg = (dir / arg.substr(1)).string();
        }
    }
    return args;
}

// googletest makes a new fixture object for each test, so every test starts with its own folder
// and the files of SetUp, and nothing one test writes reaches the next. Within a test the folder
// is shared by all rows of its table, which is why the loops clean up or rewrite what they use.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        // One sound is copied under all the names. Banks built from these files can be told apart
        // by sample names and order, not by what the samples sound like.
        const auto wav = audio_fixtures::Make(audio_fixtures::Kind::Stereo16, dir.path());
        for (const char* name : {"kick.wav", "snare.wav", "-x.wav"}) {
            fs::copy_file(wav.path, dir / name);
        }
        fs::create_directory(dir / "sub");
        // Has the file name of the kick.wav above it, which gives the cases about repeated names
        // two different inputs that yield one sample name.
        fs::copy_file(wav.path, dir / "sub" / "kick.wav");
        WriteText(dir / "notes.txt", "a kit\n");
        // A kit as its maker ships it: a sound, its description, and what programs left.
        fs::create_directories(dir / "kit" / ".git");
        // Of this folder only kick.wav may go in. The cases expect "1 of 1 file added" and "left
        // out 2 files", so the two text files at the top are reported, while .hidden.wav and
        // everything in .git appear in neither count. Another visible file here changes those
        // numbers.
        fs::copy_file(wav.path, dir / "kit" / "kick.wav");
        fs::copy_file(wav.path, dir / "kit" / ".hidden.wav");
        fs::copy_file(wav.path, dir / "kit" / ".git" / "x.wav");
        WriteText(dir / "kit" / "drumkit.xml", "<drumkit/>\n");
        WriteText(dir / "kit" / "notes.txt", "a kit\n");
        WriteText(dir / "kit" / ".git" / "readme.txt", "a kit\n");
        // A folder with no sound in it at all, for the build that must end without a bank.
        fs::create_directory(dir / "docs");
        WriteText(dir / "docs" / "readme.txt", "a kit\n");
    }

    // The way for tests of this fixture to start the program: every BANK, OUT and @ in the
    // arguments is resolved against this test's own folder.
    Result Run(const std::vector<std::string>& args) { return Qorbank(Expanded(args, dir.path())); }

    TempDir dir;
};

// One row of a table. Check reads only status, out and err; running the commands in before and
// comparing names is left to the test that owns the table. Only out may be null, because Check
// makes a std::string from err without testing it.
struct RunCase {
    const char* label;
    std::vector<std::vector<std::string>> before; // run first, each to exit 0
    std::vector<std::string> args;
    int status;
    const char* out;                // all of standard output, or null for anything
    const char* err;                // all of standard error, or a part of it when it ends in "..."
    std::vector<std::string> names; // the samples of BANK afterwards
};

// Uses only EXPECT, so one mismatch does not hide the others and the caller's loop goes on to its
// next row.
void Check(const RunCase& c, const Result& run) {
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out != nullptr) {
        EXPECT_EQ(run.out, c.out);
    }
    const std::string err = c.err;
    // The length is tested first because err.size() - 3 is unsigned and would wrap for "", which
    // stands for an empty standard error. "refused ..." loses its last three characters, and
    // "refused " may then occur anywhere in the output, not just at its start.
    if (err.size() >= 3 && err.compare(err.size() - 3, 3, "...") == 0) {
        EXPECT_TRUE(Contains(run.err, err.substr(0, err.size() - 3))) << run.err;
    } else {
        EXPECT_EQ(run.err, err);
    }
}

TEST_F(CommandLine, QuietFlagsAndWhatGoesIn) {
    const std::vector<std::string> both = {"kick.wav", "snare.wav"};
    // Rows with -q expect an empty standard output even when the build fails. Rows that add files
    // without it leave out null, as the trace lines are not what they test. An empty names list at
    // the end of a row also demands that no BANK file exists.
    const RunCase cases[] = {
        {"quiet success says nothing",
         {},
         {"build", "-q", "BANK", "@kick.wav"},
         0,
         "",
         "",
         {"kick.wav"}},
        {"quiet failure says what failed",
         {},
         {"build", "-q", "BANK", "@kick.wav", "@notes.txt"},
         1,
         "",
         "refused ...",
         {"kick.wav"}},
        {"quiet add",
         {{"build", "BANK", "@kick.wav"}},
         {"add", "-q", "BANK", "@snare.wav"},
         0,
         "",
         "",
         both},
        {"flags combined",
         {{"build", "BANK", "@kick.wav"}},
         {"build", "-qf", "BANK", "@snare.wav"},
         0,
         "",
         "",
         {"snare.wav"}},
        {"flags combined the other way",
         {{"build", "BANK", "@kick.wav"}},
         {"build", "-fq", "BANK", "@snare.wav"},
         0,
         "",
         "",
         {"snare.wav"}},
        {"flags after the operands",
         {{"build", "BANK", "@kick.wav"}},
         {"build", "BANK", "@snare.wav", "-q", "--force"},
         0,
         "",
         "",
         {"snare.wav"}},
        {"-- ends the options",
         {},
         {"build", "-q", "--", "BANK", "@-x.wav"},
         0,
         "",
         "",
         {"-x.wav"}},
        {"a letter no command knows, in a cluster",
         {},
         {"build", "-qz", "BANK", "@kick.wav"},
         2,
         "",
         "qorbank build: unknown option -z (in -qz)\n...",
         {}},
        {"nothing went in, no bank",
         {},
         {"build", "BANK", "@notes.txt"},
         1,
         "try lo load notes.txt\n",
         "BANK: no file went in, so no bank was created\n...",
         {}},
        {"nothing went in, the old bank stays",
         {{"build", "BANK", "@kick.wav"}},
         {"build", "-fq", "BANK", "@notes.txt"},
         1,
         "",
         "no file went in, so it was left as it was\n...",
         {"kick.wav"}},
        {"two inputs of one name",
         {},
         {"build", "-q", "BANK", "@kick.wav", "@sub/kick.wav"},
         0,
         "",
         "",
         {"kick.wav", "kick.wav"}},
        {"two inputs of one name, warned",
         {},
         {"build", "BANK", "@kick.wav", "@snare.wav", "@sub/kick.wav"},
         0,
         nullptr,
         "warning: sample 3 \"kick.wav\" has the same name as sample 1\n...",
         {"kick.wav", "snare.wav", "kick.wav"}},
        {"a kit folder: hidden files skipped, what holds no sound left out",
         {},
         {"build", "BANK", "@kit"},
         0,
         nullptr,
         "left out 2 files that hold no sound: drumkit.xml, notes.txt\nBANK: 1 of 1 file "
         "added\n...",
         {"kick.wav"}},
        {"a kit folder, quietly", {}, {"build", "-q", "BANK", "@kit"}, 0, "", "", {"kick.wav"}},
        {"what holds no sound, named, is refused",
         {},
         {"build", "BANK", "@kit", "@notes.txt"},
         1,
         nullptr,
         "notes.txt: not an audio file: it holds no sound that can be decoded\n...",
         {"kick.wav"}},
        {"a folder of nothing but what holds no sound",
         {},
         {"build", "BANK", "@docs"},
         1,
         nullptr,
         "no file went in, so no bank was created\n...",
         {}},
        {"a name the bank holds, warned on add",
         {{"build", "BANK", "@snare.wav", "@kick.wav"}},
         {"add", "BANK", "@sub/kick.wav"},
         0,
         nullptr,
         "warning: sample 3 \"kick.wav\" has the same name as sample 2\n...",
         {"snare.wav", "kick.wav", "kick.wav"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts without a bank, so that only its own before commands decide what is
        // there. Removing a file that does not exist is no error.
        fs::remove(dir / "BANK");
        for (const auto& first : c.before) {
            // Without its starting bank the row would prove nothing, so a failure here ends the
            // whole test, later rows included.
            ASSERT_EQ(Run(first).status, 0);
        }
        const Result run = Run(c.args);
        std::string err = c.err;
        // Replaces BANK only where it begins a line after the first; at + 1 steps over the line
        // break and 4 is the length of the word. The kit row needs this, because its text runs
        // from the "left out" line into the line that starts with the bank's path. A text that
        // begins with BANK needs no replacing: "BANK: no file went in" is found as the tail of the
        // full path and what follows it.
        if (const auto at = err.find("\nBANK"); at != std::string::npos) {
            err.replace(at + 1, 4, (dir / "BANK").string());
        }
        // The copy's err points into the local string, which must stay alive and unchanged until
        // Check returns.
        RunCase expected = c;
        expected.err = err.c_str();
        Check(expected, run);
        EXPECT_EQ(NamesIn(dir / "BANK"), c.names);
        // NamesIn gives an empty list for a missing bank and for an unreadable one alike. This
        // line separates them: where no names are expected, the file itself must be absent.
        EXPECT_EQ(fs::exists(dir / "BANK"), !c.names.empty());
    }
}

// A bank of five named samples, made byte by byte: "2" is the name of sample 4.
Bytes Five() {
    // The second argument of Sound differs from sample to sample, so that SingleSamplesTakenOut
    // can tell by the bytes which sample was taken out. The position of "2" matters too: as the
    // fourth name it makes the argument 2 mean either snare.wav or this sample.
    return Header() + Sample("kick.wav", Sound(4, 1)) + Sample("snare.wav", Sound(4, 2)) +
           Sample("hat.wav", Sound(4, 3)) + Sample("2", Sound(4, 4)) +
           Sample("tom.wav", Sound(4, 5)) + End();
}

TEST_F(CommandLine, NamesAndNumbersOfSamples) {
    // Must list the names of Five in the same order; it is the expected content after every
    // refused command.
    const std::vector<std::string> five = {"kick.wav", "snare.wav", "hat.wav", "2", "tom.wav"};
    // The two sides of the length limit: 255 bytes are accepted and 256 are refused.
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    // The full rule is spelled out for one row only. The other refused names check just the reason
    // at the end of the message, so a change to the rule's wording touches this one text.
    const char* badName = "cannot be a sample's name: it must be one file name, of valid "
                          "UTF-8 without control characters, at most 255 bytes, not blank, "
                          "\".\" or \"..\"; it is blank\n...";
    // The index counts from 0 while the program counts samples from 1, so renamed(3, "two") is the
    // outcome of renaming sample 4.
    const auto renamed = [&](std::size_t at, const std::string& name) {
        std::vector<std::string> names = five;
        names[at] = name;
        return names;
    };
    // Every refused row exits with 2, prints nothing on standard output and leaves the five names
    // as they were. Some names are written as two adjacent literals because a hex escape takes in
    // all hex digits that follow: "\x9b" directly followed by b, or "\xae" followed by the e of
    // evil, would be read as one longer escape.
    const RunCase cases[] = {
        {"a number that is also another's name",
         {},
         {"remove", "BANK", "2"},
         2,
         "",
         "qorbank remove: BANK: \"2\" is both the position of sample 2 \"snare.wav\" and the name "
         "of sample 4; say #2 for the position or =2 for the name\n",
         five},
        {"#2, the position",
         {},
         {"remove", "BANK", "#2"},
         0,
         nullptr,
         "",
         {"kick.wav", "hat.wav", "2", "tom.wav"}},
        {"=2, the name",
         {},
         {"remove", "BANK", "=2"},
         0,
         nullptr,
         "",
         {"kick.wav", "snare.wav", "hat.wav", "tom.wav"}},
        {"a number that is its own sample's name",
         {},
         {"rename", "BANK", "4", "two"},
         0,
         nullptr,
         "",
         renamed(3, "two")},
        {"# past the end",
         {},
         {"move", "BANK", "#9", "1"},
         2,
         "",
         "there is no sample 9: it holds 5 samples\n...",
         five},
        {"= of no name",
         {},
         {"remove", "BANK", "=9"},
         2,
         "",
         "no sample is named \"9\"\n...",
         five},
        {"rename to blanks", {}, {"rename", "BANK", "1", "   "}, 2, "", badName, five},
        {"rename to a no-break space",
         {},
         {"rename", "BANK", "1", "\xc2\xa0"},
         2,
         "",
         "it is blank\n...",
         five},
        {"rename to a tab",
         {},
         {"rename", "BANK", "1", "a\tb"},
         2,
         "",
         "it holds a control character (\\x09)\n...",
         five},
        {"rename to a C1 control",
         {},
         {"rename", "BANK", "1",
          "a\xc2\x9b"
          "b"},
         2,
         "",
         "it holds a control character (\\xc2\\x9b)\n...",
         five},
        {"rename to a right-to-left override",
         {},
         {"rename", "BANK", "1",
          "\xe2\x80\xae"
          "evil"},
         2,
         "",
         "it holds a control character (\\xe2\\x80\\xae)\n...",
         five},
        {"rename to bytes that are no UTF-8",
         {},
         {"rename", "BANK", "1", "a\xff"},
         2,
         "",
         "it is not valid UTF-8 (byte 2 is \\xff)\n...",
         five},
        {"rename to 256 bytes",
         {},
         {"rename", "BANK", "1", tooLong},
         2,
         "",
         "it is 256 bytes long, and a file name holds 255\n...",
         five},
        {"rename to 255 bytes",
         {},
         {"rename", "BANK", "1", longest},
         0,
         nullptr,
         "",
         renamed(0, longest)},
        {"rename to a name in the bank, warned",
         {},
         {"rename", "BANK", "kick.wav", "tom.wav"},
         0,
         nullptr,
         "qorbank rename: warning: sample 1 \"tom.wav\" has the same name as sample 5\n",
         renamed(0, "tom.wav")},
        {"rename to a name of any script",
         {},
         {"rename", "BANK", "1", "caf\xc3\xa9 \xe6\x97\xa5"},
         0,
         nullptr,
         "",
         renamed(0, "caf\xc3\xa9 \xe6\x97\xa5")},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Writing the bank anew undoes the change of the row before. The before lists are all
        // empty in this table and are not run.
        WriteBytes(dir / "BANK", Five());
        std::string err = c.err;
        // Takes the first BANK anywhere, unlike the loop above, since here it follows "qorbank
        // remove: ". The search minds case, so the program's own name does not match. The row on
        // the ambiguous 2 compares all of standard error and would fail without the real path.
        if (const auto at = err.find("BANK"); at != std::string::npos) {
            err.replace(at, 4, (dir / "BANK").string());
        }
        RunCase expected = c;
        expected.err = err.c_str();
        Check(expected, Run(c.args));
        EXPECT_EQ(NamesIn(dir / "BANK"), c.names);
    }
}

TEST_F(CommandLine, SingleSamplesTakenOut) {
    // Written once for the whole test, because extract is only expected to read it.
    WriteBytes(dir / "BANK", Five());
    // An empty files list accepts an OUT that is missing as well as one that is empty.
    struct ExtractCase {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> files; // in OUT afterwards, in order of name
        const char* err;
    };
    // The sample named "2" comes out as 2.wav, while names that already end in .wav stay as they
    // are. Asking for 1 and kick.wav means the same sample twice and gives one file. With 1 and 2
    // the first is clear, yet nothing may be written, so all arguments have to be settled before
    // the first file is made.
    const ExtractCase cases[] = {
        {"one by position", {"extract", "BANK", "OUT", "3"}, 0, {"hat.wav"}, ""},
        {"two by name, in their order",
         {"extract", "BANK", "OUT", "tom.wav", "=2"},
         0,
         {"2.wav", "tom.wav"},
         ""},
        {"one asked twice", {"extract", "BANK", "OUT", "1", "kick.wav"}, 0, {"kick.wav"}, ""},
        {"all, as before",
         {"extract", "BANK", "OUT"},
         0,
         {"2.wav", "hat.wav", "kick.wav", "snare.wav", "tom.wav"},
         ""},
        {"an ambiguous one, nothing written",
         {"extract", "BANK", "OUT", "1", "2"},
         2,
         {},
         "is both the position of sample 2..."},
        {"one that is not there",
         {"extract", "BANK", "OUT", "6"},
         2,
         {},
         "there is no sample 6: it holds 5 samples\n..."},
        {"-o to a file", {"extract", "-o", "@out.wav", "BANK", "#4"}, 0, {}, ""},
        {"-o takes one sample",
         {"extract", "-o", "@out.wav", "BANK", "1", "2"},
         2,
         {},
         "-o FILE takes a BANK and one SAMPLE\n..."},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "OUT");
        // A file left by an earlier row would make the next -o refuse, as the end of this test
        // shows. It also leaves the way free for the extraction after the loop.
        fs::remove(dir / "out.wav");
        // Wraps the row in a RunCase just to reuse Check; the empty before and names are not
        // looked at there.
        RunCase run{c.label, {}, c.args, c.status, nullptr, c.err, {}};
        Check(run, Run(c.args));
        std::vector<std::string> files;
        // Refused rows and those with -o may leave no OUT folder, and directory_iterator throws on
        // a path that does not exist.
        if (fs::exists(dir / "OUT")) {
            for (const auto& entry : fs::directory_iterator(dir / "OUT")) {
                files.push_back(entry.path().filename().string());
            }
        }
        // A directory is listed in no particular order, so the names are sorted to match the
        // table.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
    // The file -o writes is the WAV of the sample chosen: its sound after a 44-byte header.
    ASSERT_EQ(Run({"extract", "-o", "@out.wav", "BANK", "=2"}).status, 0);
    const Bytes file = ReadBytes(dir / "out.wav");
    // An ASSERT, because begin() + 44 below is only valid when the file is at least that long. The
    // 16 is the size of the sample's sound.
    ASSERT_EQ(file.size(), 44u + 16u);
    // =2 selects by name, so the sound must be that of sample 4 and not that of snare.wav at
    // position 2.
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), Sound(4, 4));
    // -o - sends the same bytes to standard output, and nothing else.
    const Result piped = Run({"extract", "-o-", "BANK", "4"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // Position 4 and the name =2 are the same sample, so the output must equal the file byte for
    // byte. Any message mixed into standard output would show up here.
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), file);
    // An existing FILE stays unless --force; combined with -o, the value follows.
    EXPECT_EQ(Run({"extract", "-o", "@out.wav", "BANK", "1"}).status, 1);
    // The refused command asked for sample 1, so equal bytes prove that sample 4's file was not
    // touched.
    EXPECT_EQ(ReadBytes(dir / "out.wav"), file);
    EXPECT_EQ(Run({"extract", "-fo", "@out.wav", "BANK", "1"}).status, 0);
    const Bytes replaced = ReadBytes(dir / "out.wav");
    // Now the sound of sample 1: the file was really replaced, not just reported as written.
    EXPECT_EQ(Bytes(replaced.begin() + 44, replaced.end()), Sound(4, 1));
}

// A link that leads nowhere, or round in a loop, is named as such by every command, not as a
// file that is missing or not regular.
TEST_F(CommandLine, LinksThatCannotBeFollowedAreTheCause) {
    // The targets are relative and so resolve inside the test's folder. A link can be made before
    // its target exists, which lets the two loop links point at each other.
    fs::create_symlink("nowhere.qorbank", dir / "dangling");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // The bank must be the second word of every command, since the loop puts the link in its place
    // there.
    const std::vector<std::vector<std::string>> commands = {
        {"list", "BANK"},
        {"verify", "BANK"},
        {"extract", "BANK", "OUT"},
        {"repair", "BANK"},
        {"remove", "BANK", "1"},
        {"rename", "BANK", "1", "x"},
        {"add", "BANK", "@kick.wav"},
        {"build", "BANK", "@kick.wav"},
    };
    const std::pair<const char*, std::string> links[] = {
        {"dangling", "is a symbolic link to \"nowhere.qorbank\", which does not exist\n"},
        {"loop-a", "is a symbolic link that leads round in a loop (Too many levels of symbolic "
                   "links)\n"},
    };
    for (const auto& [link, says] : links) {
        // Taken by value because the bank argument is overwritten and the same commands are run
        // again for the next link.
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(args[0] + " " + link);
            args[1] = "@" + std::string(link);
            const Result run = Run(args);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_TRUE(Contains(run.err, (dir / link).string() + ": " + says)) << run.err;
        }
    }
    // build and add are the commands at risk here: opening the dangling link for writing would
    // create its target.
    EXPECT_FALSE(fs::exists(dir / "nowhere.qorbank")) << "no bank made through the link";
}

// A bank rewritten in a folder that takes no new file: the folder is the cause, not the bank.
TEST_F(CommandLine, AFolderThatTakesNoNewFileIsTheCause) {
    // The read-only folder below would not stop root, so the test is run again as another user and
    // this run only passes on that result.
    if (testing_support::RunningAsRoot()) { // root ignores file modes
        const testing_support::Rerun rerun = testing_support::RerunAsNobody();
        EXPECT_TRUE(rerun.Passed()) << "as the user nobody:\n" << rerun.output;
        return;
    }
    // SetUp has already made this folder; create_directory then just returns false.
    fs::create_directory(dir / "kit");
    WriteBytes(dir / "kit" / "bank", Five());
    // Reading and entering stay allowed, so the bank can still be opened. Without write permission
    // no entry can be added to the folder, which is what a new bank beside the old one needs. The
    // bank has to be written before this line.
    fs::permissions(dir / "kit", fs::perms::owner_read | fs::perms::owner_exec);
    // Kept out of the table because it holds the path of the test's folder. Each row checks the
    // fixed part of the message, and the loop checks this sentence in addition.
    const std::string folder = "the folder \"" + (dir / "kit").string() +
                               "\" does not let new files be made in it: Permission denied\n";
    const RunCase cases[] = {
        {"remove",
         {},
         {"remove", "@kit/bank", "1"},
         2,
         "",
         "cannot write the new bank beside it: ...",
         {}},
        {"rename",
         {},
         {"rename", "@kit/bank", "1", "x"},
         2,
         "",
         "cannot write the new bank beside it: ...",
         {}},
        {"move",
         {},
         {"move", "@kit/bank", "1", "2"},
         2,
         "",
         "cannot write the new bank beside it: ...",
         {}},
        {"build",
         {},
         {"build", "-q", "@kit/new", "@kick.wav"},
         2,
         "",
         "the bank could not be created: ...",
         {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Result run = Run(c.args);
        Check(c, run);
        EXPECT_TRUE(Contains(run.err, folder)) << run.err;
        // Checked after build too, which aims at another file: no failed command may alter the
        // bank that is there.
        EXPECT_EQ(ReadBytes(dir / "kit" / "bank"), Five());
    }
    // Deleting the bank needs write permission on its folder, so the mode is restored for the
    // cleanup. The loop has only EXPECT checks, so this line is reached even when a row fails.
    fs::permissions(dir / "kit", fs::perms::owner_all);
}

} // namespace
