// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build, run as the program: the bank and trace lines equal the window's from the same
// files, refused files are told with their reasons, and the exit status says how it went.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include <AppDefs.h>
#include <Messenger.h>

#include "AppHarness.h"
#include "AudioFixtures.h"
#include "BankReader.h"
#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::ReadXattr;
using testing_support::TempDir;
using testing_support::WriteText;

Result Qorbank(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    return RunProcess(QORBANK_PROGRAM, args, options);
}

std::vector<std::string> SampleNames(const fs::path& bankPath) {
    bank::Layout layout;
    std::string error;
    std::vector<std::string> names;
    if (bank::ReadBank(bankPath, layout, error)) {
        for (const auto& sample : layout.samples) {
            names.push_back(sample.name);
        }
    }
    return names;
}

// Builds the bank the way a user does: the save answer, one drop of all files, the close.
std::string BuildThroughTheWindow(const fs::path& folder, const std::string& name,
                                  const std::vector<std::string>& files) {
    testing_support::CaptureFd out(1);
    app_testing::RunApp([&](TheApp& app) {
        ASSERT_TRUE(app_testing::CreateBank(app, folder.string(), name));
        BMessage drop = app_testing::Drop(files);
        BMessenger(app.mainWindow).SendMessage(&drop);
        app_testing::CloseWindow(app);
        ASSERT_TRUE(app_testing::WaitFor([&] { return !BMessenger(app.mainWindow).IsValid(); }));
    });
    return out.Stop();
}

// Makes a fixture of the shared recipes under the name given, folders included.
void Place(audio_fixtures::Kind kind, const fs::path& path) {
    fs::create_directories(path.parent_path());
    const audio_fixtures::Fixture made = audio_fixtures::Make(kind, path.parent_path());
    fs::rename(made.path, path);
}

class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        using K = audio_fixtures::Kind;
        // Names chosen so that natural order differs from byte order ("a.wav" before "a b.flac",
        // a folder's files before "sub-x.mp3") and capitals come first in both.
        const std::vector<std::pair<K, std::string>> files = {
            {K::Stereo16, "B.wav"},        {K::Flac, "a b.flac"},
            {K::Mono16, "a.wav"},          {K::Mp3Gapless, "sub-x.mp3"},
            {K::Int24, "sub/c.wav"},       {K::Opus, "sub/deeper/d.opus"},
            {K::AacM4a, "sub/e.m4a"},      {K::Rate48000, "sub/f.wav"},
            {K::Empty, "sub/silence.wav"},
        };
        for (const auto& [kind, name] : files) {
            Place(kind, In() / name);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path In() { return folder_->path() / "in"; }
    static std::vector<std::string> InNaturalOrder() {
        const fs::path in = In();
        return {in / "B.wav",
                in / "a.wav",
                in / "a b.flac",
                in / "sub/c.wav",
                in / "sub/deeper/d.opus",
                in / "sub/e.m4a",
                in / "sub/f.wav",
                in / "sub/silence.wav",
                in / "sub-x.mp3"};
    }

    TempDir dir;

private:
    static TempDir* folder_;
};

TempDir* Fixtures::folder_ = nullptr;

TEST_F(Fixtures, BankFromAFolderEqualsTheWindowsBank) {
    const Result build = Qorbank({"build", (dir / "cli.bank").string(), In().string()});
    ASSERT_EQ(build.status, 0) << build.err;
    const std::string windowOut =
        BuildThroughTheWindow(dir.path(), "window.bank", InNaturalOrder());

    const auto bankBytes = ReadBytes(dir / "cli.bank");
    EXPECT_EQ(bankBytes, ReadBytes(dir / "window.bank"));
    EXPECT_EQ(build.out, windowOut);
    EXPECT_EQ(SampleNames(dir / "cli.bank"),
              (std::vector<std::string>{"B.wav", "a.wav", "a b.flac", "c.wav", "d.opus", "e.m4a",
                                        "f.wav", "silence.wav", "sub-x.mp3"}));
    EXPECT_EQ(ReadXattr(dir / "cli.bank", "user.mime_type"), "audio/QOR-Bank");
    // One "try lo load" line per file, as the drop handling prints.
    EXPECT_NE(build.out.find("try lo load a b.flac\n"), std::string::npos) << build.out;
    for (const auto& file : InNaturalOrder()) {
        EXPECT_NE(build.err.find("added " + file + "\n"), std::string::npos) << build.err;
    }
    EXPECT_NE(build.err.find("9 of 9 files added"), std::string::npos) << build.err;
    EXPECT_EQ(build.err.find('\x1b'), std::string::npos) << "no bar when stderr is no terminal";
}

// The window takes a dropped folder as qorbank takes it on the command line.
TEST_F(Fixtures, AFolderDroppedOnTheWindowEqualsItsBuild) {
    const Result build = Qorbank({"build", (dir / "cli.bank").string(), In().string()});
    ASSERT_EQ(build.status, 0) << build.err;
    const std::string windowOut = BuildThroughTheWindow(dir.path(), "window.bank", {In()});
    EXPECT_EQ(ReadBytes(dir / "cli.bank"), ReadBytes(dir / "window.bank"));
    EXPECT_EQ(build.out, windowOut);
}

TEST_F(Fixtures, FilesInTheGivenOrderEqualTheWindowsBank) {
    const auto files = InNaturalOrder();
    const std::vector<std::string> order = {files[7], files[0], files[8], files[0]};
    std::vector<std::string> args = {"build", (dir / "cli.bank").string()};
    args.insert(args.end(), order.begin(), order.end());
    const Result build = Qorbank(args);
    ASSERT_EQ(build.status, 0) << build.err;
    const std::string windowOut = BuildThroughTheWindow(dir.path(), "window.bank", order);
    EXPECT_EQ(ReadBytes(dir / "cli.bank"), ReadBytes(dir / "window.bank"));
    EXPECT_EQ(build.out, windowOut);
    EXPECT_EQ(SampleNames(dir / "cli.bank"),
              (std::vector<std::string>{"silence.wav", "B.wav", "sub-x.mp3", "B.wav"}));
}

TEST_F(Fixtures, RefusedFilesGiveTheirReasons) {
    using K = audio_fixtures::Kind;
    const fs::path odd = dir / "odd";
    Place(K::ThreeChannels, odd / "three.wav");
    Place(K::ManyChannels, odd / "many.wav");
    Place(K::NotMedia, odd / "notes.txt");
    Place(K::ZeroRate, odd / "zero-rate.wav");
    Place(K::HugeRate, odd / "huge-rate.wav");
    Place(K::ClaimsHugeLength, odd / "claims.wav");
    ASSERT_EQ(::mkfifo((odd / "pipe").c_str(), 0644), 0);
    const std::string good = InNaturalOrder()[0];
    const std::vector<std::string> files = {good, (odd / "pipe").string(),
                                            (odd / "missing.wav").string(), odd.string()};
    std::vector<std::string> args = {"build", (dir / "cli.bank").string()};
    args.insert(args.end(), files.begin(), files.end());
    const Result build = Qorbank(args);
    // missing.wav cannot be read at all: trouble with the command, which outweighs refusals.
    EXPECT_EQ(build.status, 2);
    const std::string prefix = "refused " + odd.string();
    for (const std::string line : {
             "/pipe: not a regular file\n",
             "/missing.wav: No such file or directory\n",
             "/huge-rate.wav: its decoder cannot deliver 16-bit PCM at 44,100 Hz (Bad media "
             "format)\n",
             "/many.wav: its decoder cannot deliver 16-bit PCM at 44,100 Hz (Bad media format)\n",
             "/three.wav: 3 channels; a bank needs mono or stereo\n",
         }) {
        EXPECT_NE(build.err.find(prefix + line), std::string::npos) << line << build.err;
    }
    // Inside a folder, what holds no sound at all is left out, with one line for all of it.
    EXPECT_NE(build.err.find("left out 2 files that hold no sound: notes.txt, zero-rate.wav\n"),
              std::string::npos)
        << build.err;
    // A header that claims more frames than the file holds is no reason to refuse it.
    EXPECT_NE(build.err.find("added " + good + "\n"), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("added " + (odd / "claims.wav").string() + "\n"), std::string::npos);
    EXPECT_NE(build.err.find("cli.bank: 2 of 7 files added, 5 refused\n"), std::string::npos)
        << build.err;

    // The bank holds the files that were added, is complete, and is the window's.
    EXPECT_EQ(SampleNames(dir / "cli.bank"), (std::vector<std::string>{"B.wav", "claims.wav"}));
    std::vector<std::string> dropped = {files.begin(), files.end() - 1};
    for (const char* name :
         {"claims.wav", "huge-rate.wav", "many.wav", "notes.txt", "three.wav", "zero-rate.wav"}) {
        dropped.push_back((odd / name).string());
    }
    const std::string windowOut = BuildThroughTheWindow(dir.path(), "window.bank", dropped);
    EXPECT_EQ(ReadBytes(dir / "cli.bank"), ReadBytes(dir / "window.bank"));
    EXPECT_EQ(build.out, windowOut);
}

TEST_F(Fixtures, ProgressBarOnATerminal) {
    ProcessOptions terminal;
    terminal.stderrOnTerminal = true;
    const auto files = InNaturalOrder();
    const Result build =
        Qorbank({"build", (dir / "cli.bank").string(), files[0], files[2]}, terminal);
    EXPECT_EQ(build.status, 0) << build.err;
    // The bar is redrawn in place for each file, below the lines of the files done.
    EXPECT_NE(build.err.find("\r\x1b[K[------------------------] 0/2 "), std::string::npos)
        << build.err;
    EXPECT_NE(build.err.find("\r\x1b[K[############------------] 1/2 "), std::string::npos)
        << build.err;
    EXPECT_NE(build.err.find("\r\x1b[Kadded " + files[2]), std::string::npos) << build.err;
    // Beside the files, the bytes of the files done of all of them.
    EXPECT_NE(build.err.find("] 0/2 files, 0 bytes of "), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("] 1/2 files, "), std::string::npos) << build.err;
}

TEST_F(Fixtures, ExitStatusForRefusedMissingAndEmptyInputs) {
    using K = audio_fixtures::Kind;
    fs::create_directories(dir / "empty" / "deeper");
    Place(K::NotMedia, dir / "notes.txt");
    const std::string good = InNaturalOrder()[0];
    struct Case {
        const char* label;
        std::vector<std::string> inputs;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"all added", {good}, 0, "1 of 1 file added\n"},
        {"a refused file", {good, dir / "notes.txt"}, 1, "1 of 2 files added, 1 refused\n"},
        {"a folder without files",
         {good, dir / "empty"},
         1,
         "refused " + (dir / "empty").string() + ": the folder holds no regular file\n"},
        {"a missing file",
         {good, dir / "missing.wav"},
         2,
         "refused " + (dir / "missing.wav").string() + ": No such file or directory\n"},
        {"missing and refused",
         {dir / "notes.txt", dir / "missing.wav", good},
         2,
         "1 of 3 files added, 2 refused\n"},
    };
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"build", "--force", (dir / "cli.bank").string()};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const Result build = Qorbank(args);
        EXPECT_EQ(build.status, c.status) << build.err;
        const bool says = build.err.find(c.says) != std::string::npos;
        EXPECT_TRUE(says) << build.err;
        // Whatever was refused, the bank is complete and holds the file that was added.
        const bool whole = SampleNames(dir / "cli.bank") == std::vector<std::string>{"B.wav"};
        EXPECT_TRUE(whole);
        held += build.status == c.status && says && whole ? 1 : 0;
    }
    std::printf("[figures] build's exit status for refused, missing and empty inputs: %zu "
                "tried, as qorbank(1) says %d/%zu\n",
                cases.size(), held, cases.size());
}

TEST_F(Fixtures, OnATerminalNamesAreShownEscapedAndTheBarRunsThroughNoLine) {
    // A name that would clear the screen and move the cursor home.
    const fs::path hostile = dir / "e\x1b[2J\x1b[Hvil.wav";
    fs::copy_file(InNaturalOrder()[0], hostile);
    const std::vector<std::string> files = {InNaturalOrder()[1], hostile.string()};

    const Result terminal =
        RunOnTerminal(QORBANK_PROGRAM, {"build", (dir / "tty.bank").string(), files[0], files[1]});
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("] 1/2 "), std::string::npos) << "the bar was drawn";
    EXPECT_NE(terminal.out.find("try lo load e\\x1b[2J\\x1b[Hvil.wav"), std::string::npos)
        << terminal.out;
    EXPECT_NE(terminal.out.find("added " + (dir / "e\\x1b[2J\\x1b[Hvil.wav").string()),
              std::string::npos)
        << terminal.out;
    EXPECT_EQ(terminal.out.find("\x1b[2J"), std::string::npos)
        << "a raw escape reached the terminal";
    // Each trace line begins a line of its own: after a line break, or after the bar is cleared.
    std::size_t lines = 0;
    for (const std::string line : {"try lo load ", "Duration in microseconds", "z= "}) {
        for (auto at = terminal.out.find(line); at != std::string::npos;
             at = terminal.out.find(line, at + 1)) {
            ++lines;
            const std::string before =
                terminal.out.substr(at >= 3 ? at - 3 : 0, std::min<std::size_t>(at, 3));
            EXPECT_TRUE(at == 0 || before.back() == '\n' || before == "\x1b[K")
                << "a line runs on from " << before << " at " << at << ":\n"
                << terminal.out;
        }
    }
    EXPECT_GE(lines, 4u);

    // Into a pipe the trace lines keep their bytes, for the programs that read them; the bank
    // is the same either way.
    const Result piped = Qorbank({"build", (dir / "pipe.bank").string(), files[0], files[1]});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("try lo load e\x1b[2J\x1b[Hvil.wav\n"), std::string::npos)
        << piped.out;
    EXPECT_EQ(ReadBytes(dir / "tty.bank"), ReadBytes(dir / "pipe.bank"));

    // -q says nothing of a build that goes well, on either stream.
    for (const std::string quiet : {"-q", "--quiet"}) {
        const Result quietly =
            Qorbank({"build", quiet, "-f", (dir / "pipe.bank").string(), files[0], files[1]});
        EXPECT_EQ(quietly.status, 0) << quietly.err;
        EXPECT_EQ(quietly.out, "");
        EXPECT_EQ(quietly.err, "");
        EXPECT_EQ(ReadBytes(dir / "tty.bank"), ReadBytes(dir / "pipe.bank"));
    }
}

// Whoever reads the trace lines must not take a part of them for all of them; with -q there
// are none to deliver.
TEST_F(Fixtures, StandardOutputThatCannotBeWritten) {
    ProcessOptions full;
    full.stdoutFile = "/dev/full";
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* says; // on standard error; null for nothing at all
    };
    const std::vector<Case> cases = {
        {{}, 2, "qorbank build: standard output: No space left on device\n"},
        {{"-q"}, 0, nullptr},
        {{"-h"}, 2, "qorbank build: standard output: No space left on device\n"},
    };
    const auto files = InNaturalOrder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
        std::vector<std::string> args = {"build", "-f"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {(dir / "cli.bank").string(), files[0], files[1]});
        const Result build = Qorbank(args, full);
        EXPECT_EQ(build.status, c.status) << build.err;
        if (c.says != nullptr) {
            EXPECT_NE(build.err.find(c.says), std::string::npos) << build.err;
        } else {
            EXPECT_EQ(build.err, "");
        }
        if (c.options != std::vector<std::string>{"-h"}) {
            // The bank does not depend on where the trace lines went.
            EXPECT_EQ(SampleNames(dir / "cli.bank"), (std::vector<std::string>{"B.wav", "a.wav"}));
        }
    }
}

// Numbered sample sets come in their numbers' order, as `ls -v` lists them.
TEST(BuildCommand, AFolderIsReadInNaturalOrder) {
    TempDir dir;
    for (const char* name : {"snare", "kick10", "Snare", "kick2", "kick1"}) {
        Place(audio_fixtures::Kind::Mono16, dir / "kit" / name);
    }
    const Result build = Qorbank({"build", (dir / "kit.bank").string(), (dir / "kit").string()});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(SampleNames(dir / "kit.bank"),
              (std::vector<std::string>{"Snare", "kick1", "kick2", "kick10", "snare"}));
}

TEST(BuildCommand, BanksThatCannotBeCreated) {
    TempDir dir;
    const Result noFolder = Qorbank({"build", (dir / "missing" / "bank").string(), "x.wav"});
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_NE(noFolder.err.find("No such file or directory"), std::string::npos) << noFolder.err;

    const Result isFolder = Qorbank({"build", dir.path().string(), "x.wav"});
    EXPECT_EQ(isFolder.status, 2);
    EXPECT_NE(isFolder.err.find("is a folder"), std::string::npos) << isFolder.err;

    // Something that is not a bank is kept unless --force says otherwise.
    WriteText(dir / "letter.txt", "Dear sampler,\n");
    const Result kept = Qorbank({"build", (dir / "letter.txt").string(), "x.wav"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_NE(kept.err.find("exists and is not a bank; --force replaces it"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "letter.txt").size(), 14u);
    // x.wav is missing: exit status 2, and with no file in it no bank replaces the letter.
    const Result forced =
        Qorbank({"build", "--force", (dir / "letter.txt").string(), (dir / "x.wav").string()});
    EXPECT_EQ(forced.status, 2) << forced.err;
    EXPECT_NE(forced.err.find("no file went in, so it was left as it was"), std::string::npos)
        << forced.err;
    EXPECT_EQ(ReadBytes(dir / "letter.txt").size(), 14u);

    // A folder where no one may create files, root included.
    const Result refused = Qorbank({"build", "/proc/qorbank-test-bank", "x.wav"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("/proc/qorbank-test-bank: the bank could not be created"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("x.wav"), std::string::npos) << "no file is tried";
}

TEST(Program, UsageHelpAndVersion) {
    const Result version = Qorbank({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("qorbank ") + QORBANK_VERSION + "\n");
    EXPECT_EQ(Qorbank({}).status, 2);
    EXPECT_EQ(Qorbank({"bogus"}).status, 2);
    for (const std::string command : {"build", "list", "verify", "extract", "repair"}) {
        const Result help = Qorbank({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind("Usage: qorbank " + command, 0), 0u) << help.out;
        const Result wrong = Qorbank({command, "--no-such-option", "a", "b"});
        EXPECT_EQ(wrong.status, 2) << command;
        EXPECT_NE(wrong.err.find("unknown option --no-such-option"), std::string::npos);
    }
}

} // namespace
