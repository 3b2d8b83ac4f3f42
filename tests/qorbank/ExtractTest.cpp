// SPDX-License-Identifier: GPL-3.0-or-later
// Extracting samples: WAV files that decode to the stored sound, names that cannot escape the
// folder, and files that are never overwritten unless asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteText;

// Each test writes a bank of known sounds into a temporary folder, runs the extract command inside
// this process and compares the files it leaves with what went in. Sound gives each seed its own
// pattern, so decoding a file also shows which sample it came from. Entries returns bare names as
// a set, so a missing file and an extra one both fail the comparison, in whatever order the folder
// lists them. The tests expect status 0 for a complete run, 1 when some samples were not written,
// and 2 for wrong usage or a bank or folder that cannot be used.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(ExtractCommand, WavFilesDecodeToTheStoredSound) {
    TempDir dir;
    // The lengths cover the edges: no frames, a single frame, and 88,203 frames (352,812 bytes),
    // which is no round number of seconds.
    const std::vector<std::pair<std::string, Bytes>> samples = {
        {"kick.wav", Sound(1000, 1)},
        {"one frame", Sound(1, 2)},
        {"long.flac", Sound(44100 * 2 + 3, 3)},
        {"silence", {}},
    };
    Bytes bank = Header();
    for (const auto& [name, sound] : samples) {
        bank = bank + Sample(name, sound);
    }
    WriteBytes(dir / "bank", bank + End());

    // The folder "out" does not exist yet, so the command has to create it.
    const Result extract =
        RunCommand(qorbank::ExtractCommand, {(dir / "bank").string(), (dir / "out").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // Kept in the order of samples, because the loop below pairs the two by index. A known audio
    // extension is replaced and a missing one is added.
    const std::vector<std::string> files = {"kick.wav", "one frame.wav", "long.wav", "silence.wav"};
    EXPECT_EQ(Entries(dir / "out"), std::set<std::string>(files.begin(), files.end()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(DecodeToPcm(dir / "out" / files[i]), samples[i].second);
        // A 44-byte header and the samples, nothing else: one frame gives 48 bytes and silence 44.
        // An extra chunk would still decode correctly and show up only here.
        EXPECT_EQ(fs::file_size(dir / "out" / files[i]), 44 + samples[i].second.size());
        EXPECT_NE(extract.out.find((dir / "out" / files[i]).string() + "\n"), std::string::npos);
    }
}

TEST(ExtractCommand, HostileNamesStayInsideTheFolder) {
    TempDir dir;
    const std::string longName = std::string(300, 'x') + ".wav";
    // Stored name, then expected file name. Order matters: ".." is the fourth sample, hence
    // sample-4, and later names give way to earlier ones. Case is ignored in that comparison, so
    // KICK.WAV becomes KICK-2.wav, kick.flac then finds both kick and kick-2 taken and becomes
    // kick-3.wav, and a stored kick-2.wav has to become kick-2-2.wav. Slashes and control
    // characters turn into underscores, while bytes that are not UTF-8 are kept.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../escape.flac", "_escape.wav"},
        {"/etc/passwd", "_etc_passwd.wav"},
        {".hidden.wav", "hidden.wav"},
        {"..", "sample-4.wav"},
        {"", "sample-5.wav"},
        {"a\nb\x01\x7f"
         "c.mp3",
         "a_b__c.wav"},
        {"kick.wav", "kick.wav"},
        {"KICK.WAV", "KICK-2.wav"},
        {"kick.flac", "kick-3.wav"},
        {"kick-2.wav", "kick-2-2.wav"},
        {longName, std::string(239, 'x') + ".wav"},
        {"\xff\xfe.ogg", "\xff\xfe.wav"},
        {"Track 1.5", "Track 1.5.wav"},
    };
    Bytes bank = Header();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The index is the seed, so the check at the end can tell whether two colliding names
        // swapped their sounds.
        bank = bank + Sample(names[i].first, Sound(2, unsigned(i)));
    }
    WriteBytes(dir / "bank", bank + End());
    fs::create_directory(dir / "out");

    const Result extract =
        RunCommand(qorbank::ExtractCommand, {(dir / "bank").string(), (dir / "out").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // A name followed literally, such as ../escape.flac, would leave a third entry here, beside
    // the bank.
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"bank", "out"}));
    std::set<std::string> expected;
    for (const auto& [name, file] : names) {
        expected.insert(file);
    }
    EXPECT_EQ(Entries(dir / "out"), expected);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto file = dir / "out" / names[i].second;
        // symlink_status does not follow links, so a link to a regular file would fail this.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << names[i].second;
        EXPECT_EQ(DecodeToPcm(file), Sound(2, unsigned(i))) << names[i].second;
    }
}

TEST(ExtractCommand, ExistingFilesAreKeptUnlessForced) {
    TempDir dir;
    WriteBytes(dir / "bank", Header() + Sample("kick", Sound(4, 1)) + Sample("snare", Sound(4, 2)) +
                                 Sample("hat", Sound(4, 3)) + End());
    fs::create_directory(dir / "out");
    WriteText(dir / "out" / "kick.wav", "keep me");
    WriteText(dir / "outside", "not a sample");
    // A link in the place of an output file: opening it for writing in the ordinary way would
    // overwrite "outside".
    fs::create_symlink(dir / "outside", dir / "out" / "snare.wav");

    const std::vector<std::string> args = {(dir / "bank").string(), (dir / "out").string()};
    const Result kept = RunCommand(qorbank::ExtractCommand, args);
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("kick.wav: sample 1 \"kick\": exists already"), std::string::npos)
        << kept.err;
    EXPECT_NE(kept.err.find("snare.wav: sample 2 \"snare\": exists already"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "out" / "kick.wav"), AsBytes("keep me"));
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "snare.wav"));
    // The two refusals before it do not stop the run: the third sample is still written.
    EXPECT_EQ(DecodeToPcm(dir / "out" / "hat.wav"), Sound(4, 3));

    std::vector<std::string> forced = args;
    forced.insert(forced.begin(), "--force");
    const Result replaced = RunCommand(qorbank::ExtractCommand, forced);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(DecodeToPcm(dir / "out" / "kick.wav"), Sound(4, 1));
    // The link itself is replaced; the file it pointed to is not written through it.
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "snare.wav"));
    EXPECT_EQ(DecodeToPcm(dir / "out" / "snare.wav"), Sound(4, 2));
    EXPECT_EQ(ReadBytes(dir / "outside"), AsBytes("not a sample"));
    // Nothing else may remain after both runs, neither a temporary file nor a numbered variant
    // such as kick-2.wav.
    EXPECT_EQ(Entries(dir / "out"), (std::set<std::string>{"kick.wav", "snare.wav", "hat.wav"}));
}

TEST(ExtractCommand, ABankCutShortGivesItsWholeSamples) {
    TempDir dir;
    const Bytes whole = Header() + Sample("kick", Sound(8, 1));
    const Bytes partial = Sample("snare", Sound(8, 2));
    // The cut falls inside the sound of "snare": 16 bytes for the opening record, 21 for the name
    // record and 16 for the head of the sound record make 53, so 7 of its 32 sound bytes are left.
    WriteBytes(dir / "bank", whole + Bytes(partial.begin(), partial.begin() + 60));
    const Result extract =
        RunCommand(qorbank::ExtractCommand, {(dir / "bank").string(), (dir / "out").string()});
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find("incomplete, no end record"), std::string::npos) << extract.err;
    EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{"kick.wav"});
    EXPECT_EQ(DecodeToPcm(dir / "out" / "kick.wav"), Sound(8, 1));
}

TEST(ExtractCommand, UsageAndUnreadableFiles) {
    TempDir dir;
    EXPECT_EQ(RunCommand(qorbank::ExtractCommand, {"only-a-bank"}).status, 2);
    const Result missing =
        RunCommand(qorbank::ExtractCommand, {(dir / "missing").string(), (dir / "out").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
    // The bank is opened before the folder is made, so a failed run leaves no empty folder behind.
    EXPECT_FALSE(fs::exists(dir / "out"));
    // A valid bank without samples, so that the failure below can only come from the output path.
    WriteBytes(dir / "bank", Header() + End());
    WriteText(dir / "file", "x");
    const Result notDir =
        RunCommand(qorbank::ExtractCommand, {(dir / "bank").string(), (dir / "file").string()});
    EXPECT_EQ(notDir.status, 2);
    EXPECT_NE(notDir.err.find("file: "), std::string::npos);
}

} // namespace
