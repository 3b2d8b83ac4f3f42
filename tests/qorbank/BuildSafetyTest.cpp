// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build never loses a file: an existing BANK is replaced only when asked, never by a
// bank made from itself, and only once the new bank is complete; interrupted, it leaves BANK
// byte for byte as it was and no partial file; paths mean the files the kernel opens; and a
// second writer of BANK is refused before it touches a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <Replacement.h>

#include "AudioFixtures.h"
#include "BankReader.h"
#include "QorbankTesting.h"
#include "RunningProgram.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::RunningProgram;
using testing_support::TempDir;
using testing_support::WriteText;

// Runs one command to its end, so it serves the cases that judge a finished run by status and
// standard error. Cases that must act in the middle of a build use RunningProgram instead.
Result Qorbank(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    return RunProcess(QORBANK_PROGRAM, args, options);
}

// The partial files a build left in folder.
std::vector<std::string> Partials(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string leaf = entry.path().filename().string();
        // Only names carrying the tag "qorbank" count. The optional third argument, left out here,
        // receives the name the partial file was meant to get.
        if (BReplacement::IsPartialName(leaf, "qorbank")) {
            found.push_back(leaf);
        }
    }
    return found;
}

// Gives size_t(-1) when the bank cannot be read or is not well-formed. No expected count equals
// that value, so one comparison with a count also checks that the bank is whole.
std::size_t SamplesIn(const fs::path& bank) {
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(bank, layout, error) || layout.verdict != bank::Verdict::WellFormed) {
        return std::size_t(-1);
    }
    return layout.samples.size();
}

// Sounds shared by the cases: one WAV, and a folder of many names for it, so that a build runs
// long enough to be caught in the middle.
class Sounds : public testing::Test {
protected:
    // Runs once, before the first case. The cases share these files and must treat them as
    // read-only: the names in Many() are hard links to Wav(), so writing through any one of them
    // would change the sound for all.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const auto made = audio_fixtures::Make(audio_fixtures::Kind::Stereo16, folder_->path());
        fs::rename(made.path, Wav());
        fs::create_directory(Many());
        // Hard links give 150 directory entries without copying the sound. Starting at 1000 keeps
        // every number at four digits, take1000.wav to take1149.wav, so the order of the names as
        // text is also their order as numbers.
        for (int i = 0; i < kMany; ++i) {
            fs::create_hard_link(Wav(), Many() / ("take" + std::to_string(1000 + i) + ".wav"));
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        // Wav() and Many() dereference this pointer, so they may be called only between
        // SetUpTestSuite and this point.
        folder_ = nullptr;
    }
    static fs::path Wav() { return folder_->path() / "kick.wav"; }
    static fs::path Many() { return folder_->path() / "many"; }
    // Also the number of samples expected from a long build that is left to finish. It must stay
    // large enough for a build to be still running after its first three files.
    static constexpr int kMany = 150;

    // A bank of one sample at path, made by qorbank itself.
    static void MakeBank(const fs::path& path) {
        // --force makes the call work whether or not something is at path. A failed ASSERT returns
        // from this helper only, not from the case that called it.
        const Result made = Qorbank({"build", "--force", path.string(), Wav().string()});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // A build of the many files into bank, under way: its first files are in.
    static std::unique_ptr<RunningProgram> StartLongBuild(const fs::path& bank) {
        // -f is always given, so the same helper starts a rebuild over an existing bank and a
        // build of a new one. A case that needs a build without the flag has to start its own.
        auto build = std::make_unique<RunningProgram>(
            QORBANK_PROGRAM,
            std::vector<std::string>{"build", "-f", bank.string(), Many().string()});
        // The message after << is evaluated only when the wait fails; otherwise Wait() would hold
        // the case until the build was over. EXPECT is used because ASSERT needs a function that
        // returns void.
        EXPECT_TRUE(build->WaitForLines("added ", 3)) << build->Wait().err;
        return build;
    }

    static TempDir* folder_;
};

TempDir* Sounds::folder_ = nullptr;

// Each row gets its own folder, so no outcome depends on the row before it. A refusal must name
// the file with its reason and leave the bytes alone; an accepted build must leave a well-formed
// bank.
TEST_F(Sounds, AnExistingFileIsReplacedOnlyWhenAsked) {
    struct Case {
        const char* label;
        bool bank;        // the file there is a bank, or a letter
        const char* flag; // nullptr for none
        int status;
        const char* reason; // for a refusal
    };
    const Case cases[] = {
        {"bank, no flag", true, nullptr, 2, "exists; --force replaces it"},
        {"letter, no flag", false, nullptr, 2, "exists and is not a bank; --force replaces it"},
        {"bank, --force", true, "--force", 0, nullptr},
        {"bank, -f", true, "-f", 0, nullptr},
        {"letter, -f", false, "-f", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path target = dir / "kit.qorbank";
        if (c.bank) {
            MakeBank(target);
        } else {
            WriteText(target, "Dear sampler,\n");
        }
        const auto before = ReadBytes(target);
        std::vector<std::string> args{"build"};
        if (c.flag != nullptr) {
            args.emplace_back(c.flag);
        }
        // The sound is given twice on purpose. MakeBank writes one sample, so a count of 2
        // afterwards proves that the new bank took the old one's place, which a count of 1 could
        // not show.
        args.insert(args.end(), {target.string(), Wav().string(), Wav().string()});
        const Result build = Qorbank(args);
        EXPECT_EQ(build.status, c.status) << build.err;
        if (c.reason != nullptr) {
            EXPECT_NE(build.err.find(target.string() + ": " + c.reason), std::string::npos)
                << build.err;
            EXPECT_EQ(ReadBytes(target), before);
        } else {
            EXPECT_EQ(SamplesIn(target), 2u);
        }
        EXPECT_TRUE(Partials(dir.path()).empty());
    }
}

// Tries the target under its own path, a relative path, a symbolic link, a hard link and a path
// through a linked folder. Comparing path text would miss most of these, so the cases pass only if
// the program recognises the file itself.
TEST_F(Sounds, ABankIsNeverBuiltFromItself) {
    TempDir dir;
    const fs::path target = dir / "victim.qorbank";
    MakeBank(target);
    const auto before = ReadBytes(target);
    fs::create_directories(dir / "real" / "inner");
    // Makes link/../../victim.qorbank a name of the target: link leads to real/inner, the first ..
    // to real, the second to dir. Read as text alone, the same path would end in the parent of
    // dir.
    fs::create_directory_symlink(dir / "real" / "inner", dir / "link");
    fs::create_symlink(target, dir / "alias.qorbank");
    fs::create_hard_link(target, dir / "hard.qorbank");
    fs::copy_file(target, dir / "real" / "victim.qorbank"); // the same bytes, another file

    // Every name of the same file, as BANK or as the input.
    const std::pair<std::string, std::string> cases[] = {
        {target.string(), target.string()},
        {target.string(), "./victim.qorbank"},
        {target.string(), (dir / "alias.qorbank").string()},
        {target.string(), (dir / "hard.qorbank").string()},
        {target.string(), (dir / "link" / ".." / ".." / "victim.qorbank").string()},
        {(dir / "alias.qorbank").string(), target.string()},
        {(dir / "link" / ".." / ".." / "victim.qorbank").string(), (dir / "hard.qorbank").string()},
    };
    int held = 0;
    for (const auto& [bank, input] : cases) {
        SCOPED_TRACE(bank + " from " + input);
        ProcessOptions here;
        // Gives "./victim.qorbank" its meaning, since it is resolved against the working folder.
        // The other names are absolute and do not depend on it.
        here.directory = dir.path();
        // The good sound comes before the forbidden input. That no "added" line appears therefore
        // shows that all inputs are checked before the first one is put in.
        const Result build = Qorbank({"build", "-f", bank, Wav().string(), input}, here);
        EXPECT_EQ(build.status, 2) << build.err;
        EXPECT_NE(build.err.find("is also an input"), std::string::npos) << build.err;
        EXPECT_EQ(build.err.find("added"), std::string::npos) << "nothing is tried";
        EXPECT_EQ(ReadBytes(target), before);
        EXPECT_TRUE(Partials(dir.path()).empty());
        // The whole && expression is the condition of ?:, so a round adds 1 or 0. The count is for
        // the printed figure; the EXPECT lines decide whether the case passes.
        held += build.status == 2 && ReadBytes(target) == before ? 1 : 0;
    }
    std::printf("[figures] a bank as its own input: %zu names tried, refused untouched %d\n",
                std::size(cases), held);

    // A copy is another file: a bank may be rebuilt from one.
    const Result fromCopy =
        Qorbank({"build", "-f", target.string(), (dir / "real" / "victim.qorbank").string()});
    // Status 1, unlike the 2 of the refusals above, shows that the copy got past the check for the
    // same file and failed later, as an input. Even with -f the old bank stays when nothing could
    // be added.
    EXPECT_EQ(fromCopy.status, 1) << fromCopy.err; // not audio: refused, and nothing went in
    EXPECT_EQ(ReadBytes(target), before);

    // A folder holding the bank stands for its other files.
    fs::create_directory(dir / "kit");
    fs::copy_file(Wav(), dir / "kit" / "kick.wav");
    // No flag is needed, as kit.qorbank does not exist yet. The bank is written into the very
    // folder being read, and the count of 1 shows that only kick.wav was taken from it.
    const Result inFolder =
        Qorbank({"build", (dir / "kit" / "kit.qorbank").string(), (dir / "kit").string()});
    EXPECT_EQ(inFolder.status, 0) << inFolder.err;
    EXPECT_EQ(SamplesIn(dir / "kit" / "kit.qorbank"), 1u);
}

// Three signals, each with and without an old bank, make six rounds. Without one, the proof is
// that nothing stands under the bank's name afterwards.
TEST_F(Sounds, AnInterruptedRebuildLeavesTheOldBank) {
    int tried = 0;
    int held = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (existing ? ", rebuild" : ", new bank"));
            TempDir dir;
            const fs::path target = dir / "kit.qorbank";
            if (existing) {
                MakeBank(target);
            }
            const auto before = existing ? ReadBytes(target) : std::vector<std::uint8_t>{};
            auto build = StartLongBuild(target);
            // Three files of 150 are in at this point, so the signal arrives while the partial
            // file is in use.
            build->Signal(signal);
            const RunningProgram::End end = build->Wait();
            // When exited is false, code holds the number of the signal that ended the process.
            // Together with the check for partial files below, this shows that the build tidied up
            // first and then still died by the signal, rather than exiting with a status of its
            // own.
            EXPECT_FALSE(end.exited) << "ends by the signal, as a shell expects: " << end.err;
            EXPECT_EQ(end.code, signal);
            EXPECT_EQ(fs::exists(target), existing);
            if (existing) {
                EXPECT_EQ(ReadBytes(target), before);
            }
            EXPECT_TRUE(Partials(dir.path()).empty());
            ++tried;
            // The test of existing comes before ReadBytes, so a round without an old bank never
            // tries to read a file that is not there.
            held += !end.exited && end.code == signal && fs::exists(target) == existing &&
                            (!existing || ReadBytes(target) == before) &&
                            Partials(dir.path()).empty()
                        ? 1
                        : 0;
        }
    }
    std::printf("[figures] builds interrupted by a signal: %d tried, bank held %d/%d\n", tried,
                held, tried);
}

// SIGKILL cannot be caught, so the build has no chance to remove its partial file. What is checked
// instead is that the old bank is intact and that the leftover's name tells where it came from.
TEST_F(Sounds, AKilledBuildLeavesAPartialFileThatSaysWhatItIs) {
    TempDir dir;
    const fs::path target = dir / "kit.qorbank";
    MakeBank(target);
    const auto before = ReadBytes(target);
    auto build = StartLongBuild(target);
    build->Signal(SIGKILL);
    // The result is not needed, but the process must be gone before the folder is read.
    build->Wait();
    EXPECT_EQ(ReadBytes(target), before);
    const auto partials = Partials(dir.path());
    // Fatal, because partials[0] is used from here on.
    ASSERT_EQ(partials.size(), 1u);
    std::string meant;
    // Recovers the bank's name from the partial file's: .kit.qorbank.qorbank-partial- and what
    // follows must give back kit.qorbank.
    ASSERT_TRUE(BReplacement::IsPartialName(partials[0], "qorbank", &meant));
    EXPECT_EQ(meant, "kit.qorbank");
    // rfind with position 0 tries a match only at the start of the string, so this is a test for
    // the prefix.
    EXPECT_EQ(partials[0].rfind(".kit.qorbank.qorbank-partial-", 0), 0u) << partials[0];

    // repair tells what it is.
    const Result repair = Qorbank({"repair", (dir / partials[0]).string()});
    EXPECT_NE(repair.err.find("is what a build that was stopped left of kit.qorbank"),
              std::string::npos)
        << repair.err;
}

TEST_F(Sounds, PathsMeanWhatTheKernelOpens) {
    // dir/link leads to dir/real/inner: through the file system link/../x is real/x, while
    // the text alone would say dir/x.
    TempDir dir;
    fs::create_directories(dir / "real" / "inner");
    fs::create_directory_symlink(dir / "real" / "inner", dir / "link");
    WriteText(dir / "important.txt", "not to be touched\n");
    WriteText(dir / "real" / "important.txt", "the file the kernel opens\n");
    const auto outside = ReadBytes(dir / "important.txt");
    const auto kernels = ReadBytes(dir / "real" / "important.txt");
    // The / operator of fs::path joins without normalising, so the ".." reaches the program as
    // written.
    const std::string linked = (dir / "link" / ".." / "important.txt").string();

    // Both candidates exist and neither is a bank, so the refusal alone cannot tell which file was
    // looked at. The forced build below does: the bank must appear in real/important.txt while
    // dir/important.txt keeps its bytes.
    const Result kept = Qorbank({"build", linked, Wav().string()});
    EXPECT_EQ(kept.status, 2) << kept.err;
    EXPECT_NE(kept.err.find("exists and is not a bank"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadBytes(dir / "important.txt"), outside);
    EXPECT_EQ(ReadBytes(dir / "real" / "important.txt"), kernels);

    const Result forced = Qorbank({"build", "-f", linked, Wav().string()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(SamplesIn(dir / "real" / "important.txt"), 1u);
    EXPECT_EQ(ReadBytes(dir / "important.txt"), outside);

    // An input: a silent file beside the link, the sound beside its target.
    const auto silent = audio_fixtures::Make(audio_fixtures::Kind::Mono16, dir.path());
    // Both files are named here.wav but hold different sounds, so choosing the wrong one would
    // change the content of the bank while the sample's file name stayed the same.
    fs::rename(silent.path, dir / "here.wav");
    fs::copy_file(Wav(), dir / "real" / "here.wav");
    const Result input = Qorbank({"build", (dir / "through-link.qorbank").string(),
                                  (dir / "link" / ".." / "here.wav").string()});
    ASSERT_EQ(input.status, 0) << input.err;
    const Result direct =
        Qorbank({"build", (dir / "direct.qorbank").string(), (dir / "real" / "here.wav").string()});
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Relies on a build being repeatable: the same input must give the same bytes, whatever the
    // bank is called.
    const bool sameInput =
        ReadBytes(dir / "through-link.qorbank") == ReadBytes(dir / "direct.qorbank");
    EXPECT_TRUE(sameInput);
    // Each term is 0 or 1, so the sum is the number of the three paths that led to the right file.
    const int held = (kept.status == 2) +
                     (forced.status == 0 && SamplesIn(dir / "real" / "important.txt") == 1u &&
                      ReadBytes(dir / "important.txt") == outside) +
                     int(sameInput);
    std::printf("[figures] link/.. paths (refused bank, forced bank, input): 3 tried, the file "
                "the kernel opens %d/3\n",
                held);
}

// The first build has to be still running while the four commands below are tried, since they are
// expected to meet a bank in use. Only after that is it waited for.
TEST_F(Sounds, ASecondWriterIsRefused) {
    const std::string busy = " is open for writing in another program\n";
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "rebuild" : "new bank");
        TempDir dir;
        const fs::path target = dir / "kit.qorbank";
        if (existing) {
            MakeBank(target);
        }
        auto first = StartLongBuild(target);
        // Nothing stands under a new bank's name until it is complete: its partial file's lock
        // is what the second writers meet.
        EXPECT_EQ(fs::exists(target), existing);
        // Gives no bytes for a missing file, so both rounds can use the same comparison. The
        // separate checks of fs::exists tell a missing file from an empty one.
        const auto bytesAt = [&target] {
            return fs::exists(target) ? ReadBytes(target) : std::vector<std::uint8_t>();
        };
        const std::vector<std::uint8_t> during = bytesAt();

        // With -f an existing file is no reason to refuse, which leaves the other writer as the
        // only one. The message is compared whole, so nothing else may be printed, not even an
        // "added" line.
        const Result second = Qorbank({"build", "-f", target.string(), Wav().string()});
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_EQ(second.err, "qorbank build: " + target.string() + busy);
        // In the round for a new bank there is no file at target at all, yet repair must report
        // the other writer and not a missing file.
        const Result repair = Qorbank({"repair", target.string()});
        EXPECT_EQ(repair.status, 2) << repair.err;
        EXPECT_EQ(repair.err, "qorbank repair: " + target.string() + busy);
        EXPECT_EQ(bytesAt(), during) << "the second writers touched no byte";
        EXPECT_EQ(fs::exists(target), existing);
        std::printf("[figures] second writers during a build (%s): build and repair refused "
                    "%d/2, bank untouched %s\n",
                    existing ? "rebuild" : "new bank", (second.status == 2) + (repair.status == 2),
                    bytesAt() == during ? "yes" : "no");

        // Readers say that it is being written.
        for (const char* reader : {"list", "verify"}) {
            // Only the message is checked, not the status: in one round there is an old bank to
            // read, in the other there is none.
            const Result read = Qorbank({reader, target.string()});
            EXPECT_NE(read.err.find(target.string() + " is being written by another program"),
                      std::string::npos)
                << reader << ": " << read.err;
        }

        const RunningProgram::End end = first->Wait();
        EXPECT_TRUE(end.exited && end.code == 0) << end.err;
        // The first writer's bank holds 150 samples and the refused one would have held 1, so the
        // count shows whose bank ended up in place.
        EXPECT_EQ(SamplesIn(target), std::size_t(kMany));
        EXPECT_TRUE(Partials(dir.path()).empty());
    }
}

// A new bank takes its name only while nothing has it: a file made there during the build
// (another program's) is kept, and the build says why it made nothing; --force replaces it.
TEST_F(Sounds, ANameTakenDuringTheBuildIsKeptUnlessForced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no flag");
        TempDir dir;
        const fs::path target = dir / "kit.qorbank";
        std::vector<std::string> args{"build", target.string(), Many().string()};
        if (force) {
            // Position 1 is just after the command: build --force BANK FOLDER.
            args.insert(args.begin() + 1, "--force");
        }
        // Started directly because StartLongBuild always passes -f, and the round without the flag
        // is the point of this case.
        RunningProgram build(QORBANK_PROGRAM, args);
        ASSERT_TRUE(build.WaitForLines("added ", 3)) << build.Wait().err;
        // Makes sure that the next line creates the file. Had the build already finished, the text
        // would overwrite its bank and the case would test something else.
        ASSERT_FALSE(fs::exists(target));
        WriteText(target, "another program's file\n");
        const RunningProgram::End end = build.Wait();
        EXPECT_TRUE(end.exited) << end.err;
        if (force) {
            EXPECT_EQ(end.code, 0) << end.err;
            EXPECT_EQ(SamplesIn(target), std::size_t(kMany));
        } else {
            EXPECT_EQ(end.code, 2) << end.err;
            EXPECT_NE(end.err.find("qorbank build: " + target.string() +
                                   ": the bank could not be put in place: another program "
                                   "created a file there meanwhile; --force replaces it"),
                      std::string::npos)
                << end.err;
            const auto kept = ReadBytes(target);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "another program's file\n");
        }
        EXPECT_TRUE(Partials(dir.path()).empty());
    }
}

// A program started with a standard stream closed (`>&-`) must not hand its number to the bank:
// the trace lines and messages would be written into it. A closed standard output that a
// command needs is an error, as a full one is.
TEST_F(Sounds, ClosedStandardStreams) {
    // closed lists descriptor numbers: 0 for standard input, 1 for standard output, 2 for standard
    // error. samples is the count after the command, starting from a bank of one.
    struct Case {
        const char* label;
        std::vector<int> closed;
        std::vector<std::string> args; // BANK stands for the bank, which holds one sample
        int status;
        const char* says; // on standard error; null when it is closed
        std::size_t samples;
    };
    const std::string wav = Wav().string();
    // A closed standard output does not undo the work. Plain build ends with 2 yet leaves its 2
    // samples in place, and add ends with 2 after going from 1 sample to 2. With -q there is
    // nothing to print, so the same build ends with 0.
    const std::vector<Case> cases = {
        {"list",
         {1},
         {"list", "BANK"},
         2,
         "qorbank list: standard output: Bad file descriptor\n",
         1},
        {"list --json", {1}, {"list", "--json", "BANK"}, 2, "standard output: Bad file", 1},
        {"verify", {1}, {"verify", "BANK"}, 2, "standard output: Bad file", 1},
        {"--version", {1}, {"--version"}, 2, "standard output: Bad file", 1},
        {"build",
         {1},
         {"build", "-f", "BANK", wav, wav},
         2,
         "qorbank build: standard output: Bad file descriptor\n",
         2},
        {"build -q", {1}, {"build", "-q", "-f", "BANK", wav, wav}, 0, nullptr, 2},
        {"add", {1}, {"add", "BANK", wav}, 2, "standard output: Bad file", 2},
        {"build, no standard error", {2}, {"build", "-f", "BANK", wav, wav}, 0, nullptr, 2},
        {"build, no standard input",
         {0},
         {"build", "-f", "BANK", wav, wav},
         0,
         "2 of 2 files added\n",
         2},
    };
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path target = dir / "kit.qorbank";
        MakeBank(target);
        std::vector<std::string> args = c.args;
        // Replaces only arguments equal to "BANK" as a whole.
        std::replace(args.begin(), args.end(), std::string("BANK"), target.string());
        ProcessOptions options;
        // A newly opened file gets the lowest free descriptor. With 1 closed, a bank opened
        // without precaution would become number 1, and whatever was printed would land in it.
        options.closed = c.closed;
        const Result run = Qorbank(args, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A null says demands an empty standard error, which covers both the run where that stream
        // is closed and the quiet build, which must stay silent.
        const bool says =
            c.says != nullptr ? run.err.find(c.says) != std::string::npos : run.err.empty();
        EXPECT_TRUE(says) << run.err;
        // Whole, and holding no line of text.
        EXPECT_EQ(SamplesIn(target), c.samples);
        EXPECT_TRUE(Partials(dir.path()).empty());
        held += run.status == c.status && says && SamplesIn(target) == c.samples ? 1 : 0;
    }
    std::printf("[figures] closed standard streams: %zu commands tried, exit status and bank "
                "held %d/%zu\n",
                cases.size(), held, cases.size());
}

TEST_F(Sounds, AnInterruptedRebuildWithoutStandardOutputLeavesTheOldBank) {
    TempDir dir;
    const fs::path target = dir / "kit.qorbank";
    MakeBank(target);
    const auto before = ReadBytes(target);
    // Enough files for the trace lines to fill the output buffer long before the end.
    fs::create_directory(dir / "more");
    for (int i = 0; i < 600; ++i) {
        fs::create_hard_link(Wav(), dir / "more" / ("take" + std::to_string(1000 + i) + ".wav"));
    }
    // The shell takes the program as $0 and the rest as "$@", closes standard output and then
    // becomes the program through exec. Without exec, the signal sent below could reach the shell
    // and not the build.
    RunningProgram build("/bin/sh", {"-c", "exec \"$0\" \"$@\" >&-", QORBANK_PROGRAM, "build", "-f",
                                     target.string(), (dir / "more").string()});
    // 150 of 600 files leaves many trace lines behind and still most of the work ahead when the
    // signal is sent.
    ASSERT_TRUE(build.WaitForLines("added ", 150)) << build.Wait().err;
    build.Signal(SIGTERM);
    const RunningProgram::End end = build.Wait();
    // Fatal, because a build that had already finished would have replaced the bank rightly, and
    // the checks below would mean nothing.
    ASSERT_FALSE(end.exited) << "the build ended before the signal: " << end.err;
    EXPECT_EQ(end.code, SIGTERM);
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_TRUE(Partials(dir.path()).empty());
}

TEST_F(Sounds, ABankInTheRootFolder) {
    if (!testing_support::RunningAsRoot()) {
        GTEST_SKIP() << "only root may create files in /";
    }
    // The process number keeps test runs going on at the same time from using the same name in the
    // shared root folder.
    const fs::path target =
        fs::path("/") / ("qorbank-test-" + std::to_string(::getpid()) + ".qorbank");
    // Unlike the other cases, this one has no TempDir around its bank. The destructor removes the
    // file even when an ASSERT leaves the case early, and fs::remove accepts that the file may not
    // exist.
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } remove{target};
    const Result build = Qorbank({"build", target.string(), Wav().string()});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(SamplesIn(target), 1u);
    const Result rebuild =
        Qorbank({"build", "-f", target.string(), Wav().string(), Wav().string()});
    // The rebuild goes from 1 sample to 2, so the count shows that replacing a bank works in / as
    // well as creating one.
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_EQ(SamplesIn(target), 2u);
    const Result list = Qorbank({"list", target.string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Partials("/").empty());
    std::printf("[figures] a bank in /: build, rebuild and list tried, held %d/3\n",
                int(build.status == 0) + int(rebuild.status == 0 && SamplesIn(target) == 2u) +
                    int(list.status == 0));
}

} // namespace
