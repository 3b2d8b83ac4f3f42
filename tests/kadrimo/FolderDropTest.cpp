// SPDX-License-Identifier: GPL-3.0-or-later
// Folders dropped onto the window, and what the window says of the files it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <AudioFixtures.h>
#include <DecodeAhead.h>
#include <Messenger.h>

#include "AppHarness.h"
#include "BankParse.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
namespace fs = std::filesystem;
using testing_support::CaptureFd;
using testing_support::ReadBytes;
using testing_support::TempDir;

// A real sound under the name given, folders made as needed.
void PlaceSound(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::rename(audio_fixtures::Make(audio_fixtures::Kind::Mono16, path.parent_path()).path, path);
}

struct Dropped {
    std::string out;
    std::string err; // the window's own lines, without the display's notes
    std::string status;
};

std::string OwnLines(const std::string& text) {
    std::string own;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        if (text.compare(at, 9, "kadrimo: ") == 0) {
            own += text.substr(at, end - at);
        }
        at = end;
    }
    return own;
}

// Drops paths onto a bank named bank in folder, then closes the window.
// Waits for the status line to say expectedStatus; a drop of many files on a busy machine
// takes longer than WaitFor's usual allowance, so the caller may give a longer one.
Dropped DropOnto(const fs::path& folder, const std::vector<std::string>& paths,
                 const std::string& expectedStatus,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    Dropped dropped;
    CaptureFd out(1);
    CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, folder.string(), "bank"));
        BMessage drop = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&drop);
        WaitFor([&] { return StatusText(*ShownWindow()) == expectedStatus; }, timeout);
        dropped.status = StatusText(*ShownWindow());
        CloseWindow(app);
    });
    dropped.err = OwnLines(err.Stop());
    dropped.out = out.Stop();
    return dropped;
}

std::vector<std::string> TriedNames(const std::string& trace) {
    std::vector<std::string> names;
    const std::string tried = "try lo load ";
    for (std::size_t at = trace.find(tried); at != std::string::npos;
         at = trace.find(tried, at + 1)) {
        const std::size_t start = at + tried.size();
        names.push_back(trace.substr(start, trace.find('\n', start) - start));
    }
    return names;
}

TEST(FolderDrop, AddsTheFilesBelowInNaturalOrderEachAsIfDroppedAlone) {
    TempDir dir;
    const fs::path kit = dir / "kit";
    for (const char* name : {"snare", "kick10", "Snare", "kick2", "kick1", "toms/tom2"}) {
        PlaceSound(kit / name);
    }
    testing_support::WriteText(kit / "notes.txt", "not a sound");
    testing_support::WriteText(kit / "drumkit.xml", "<drumkit/>");
    PlaceSound(kit / ".hidden");
    PlaceSound(kit / ".git" / "take");
    // The bank lies inside the folder it is filled from: it is left out, not tried; so are
    // hidden files and folders. What holds no sound is left out with one line for all of it.
    const Dropped dropped = DropOnto(kit, {kit.string()}, "File In Bank :   6");

    EXPECT_EQ(dropped.status, "File In Bank :   6");
    EXPECT_EQ(TriedNames(dropped.out),
              (std::vector<std::string>{"Snare", "drumkit.xml", "kick1", "kick2", "kick10",
                                        "notes.txt", "snare", "tom2"}));
    EXPECT_EQ(dropped.err,
              "kadrimo: left out 2 files that hold no sound: drumkit.xml, notes.txt\n");
    auto bank = ParseBank(ReadBytes(kit / "bank"));
    ASSERT_TRUE(bank);
    std::vector<std::string> names;
    for (const auto& sample : bank->samples) {
        names.push_back(sample.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Snare", "kick1", "kick2", "kick10", "snare", "tom2"}));
}

// Files and folders mixed in one drop keep the drop's order; each refusal has its line, but a
// file below a folder that holds no sound is left out, in one line after the drop.
TEST(FolderDrop, RefusedFilesOfADropEachGetALineWithTheReason) {
    TempDir dir;
    PlaceSound(dir / "in" / "a.wav");
    PlaceSound(dir / "one.wav");
    testing_support::WriteText(dir / "in" / "b.txt", "text");
    testing_support::WriteText(dir / "c.txt", "text");
    fs::create_directories(dir / "empty");
    const Dropped dropped =
        DropOnto(dir.path(),
                 {(dir / "c.txt").string(), (dir / "in").string(), (dir / "missing.wav").string(),
                  (dir / "empty").string(), (dir / "one.wav").string()},
                 "File In Bank :   2");
    EXPECT_EQ(dropped.status, "File In Bank :   2");
    EXPECT_EQ(TriedNames(dropped.out),
              (std::vector<std::string>{"c.txt", "a.wav", "b.txt", "missing.wav", "one.wav"}));
    const std::string notAudio = ": not an audio file: it holds no sound that can be decoded\n";
    EXPECT_EQ(dropped.err, "kadrimo: refused " + (dir / "c.txt").string() + notAudio +
                               "kadrimo: refused " + (dir / "missing.wav").string() +
                               ": No such file or directory\n" +
                               "kadrimo: left out 1 file that holds no sound: b.txt\n");
}

// A drop of many files is decoded ahead on worker threads: the bank, the trace and the reasons
// come out exactly as when the window decodes each file itself.
TEST(FolderDrop, DecodingAheadChangesNothingInTheBankOrTheTrace) {
    using audio_fixtures::Kind;
    struct Sound {
        Kind kind;
        bool added;
    };
    const Sound sounds[] = {
        {Kind::Stereo16, true},  {Kind::Mono16, true},        {Kind::Flac, true},
        {Kind::Mp3Plain, true},  {Kind::Vorbis, true},        {Kind::Opus, true},
        {Kind::Rate48000, true}, {Kind::Rate22050, true},     {Kind::Int24, true},
        {Kind::Empty, true},     {Kind::OneFrame, true},      {Kind::ThreeChannels, false},
        {Kind::NotMedia, false}, {Kind::TruncatedFlac, true},
    };
    TempDir dir;
    const fs::path kit = dir / "kit";
    fs::create_directories(kit);
    std::vector<fs::path> made;
    for (const Sound& sound : sounds) {
        made.push_back(audio_fixtures::Make(sound.kind, dir.path()).path);
    }
    int added = 0;
    for (int i = 0; i < 200; ++i) {
        const size_t which = size_t(i) % std::size(sounds);
        char name[16];
        std::snprintf(name, sizeof name, "%03d", i);
        fs::copy_file(made[which], kit / (name + made[which].extension().string()));
        added += sounds[which].added;
    }
    char status[32];
    std::snprintf(status, sizeof status, "File In Bank : %3d", added);
    // Files changed in the last two seconds are never decoded ahead: these are left alone first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    const auto dropInto = [&](const char* folder, BDecodeAhead::Limits limits) {
        fs::create_directories(dir / folder);
        BDecodeAhead::SetDefaultLimits(limits);
        Dropped dropped = DropOnto(dir / folder, {kit.string()}, status, std::chrono::minutes(2));
        BDecodeAhead::SetDefaultLimits({});
        return dropped;
    };
    const Dropped alone = dropInto("alone", {-1, 0});
    const int64 handedOverBefore = BDecodeAhead::Ended().handedOver;
    const Dropped ahead = dropInto("ahead", {});
    EXPECT_GT(BDecodeAhead::Ended().handedOver, handedOverBefore);
    EXPECT_EQ(alone.status, status);
    EXPECT_EQ(ahead.status, status);
    EXPECT_EQ(ahead.out, alone.out);
    EXPECT_EQ(ahead.err, alone.err);
    EXPECT_EQ(TriedNames(ahead.out).size(), 200u);
    const std::vector<uint8_t> bank = ReadBytes(dir / "alone" / "bank");
    EXPECT_TRUE(bank == ReadBytes(dir / "ahead" / "bank"));
    auto parsed = ParseBank(bank);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->samples.size(), size_t(added));
}

} // namespace
