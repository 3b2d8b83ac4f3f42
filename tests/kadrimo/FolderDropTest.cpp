// SPDX-License-Identifier: GPL-3.0-or-later
// Folders dropped onto the window, and what the window says of the files it refuses.
#include <gtest/gtest.h>

#include <AudioFixtures.h>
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
Dropped DropOnto(const fs::path& folder, const std::vector<std::string>& paths,
                 const std::string& expectedStatus) {
    Dropped dropped;
    CaptureFd out(1);
    CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, folder.string(), "bank"));
        BMessage drop = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&drop);
        WaitFor([&] { return StatusText(*ShownWindow()) == expectedStatus; });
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
    // The bank lies inside the folder it is filled from: it is left out, not tried.
    const Dropped dropped = DropOnto(kit, {kit.string()}, "File In Bank :   6");

    EXPECT_EQ(dropped.status, "File In Bank :   6");
    EXPECT_EQ(TriedNames(dropped.out),
              (std::vector<std::string>{"Snare", "kick1", "kick2", "kick10", "notes.txt", "snare",
                                        "tom2"}));
    EXPECT_EQ(dropped.err, "kadrimo: refused " + (kit / "notes.txt").string() +
                               ": not an audio file: it holds no sound that can be decoded\n");
    auto bank = ParseBank(ReadBytes(kit / "bank"));
    ASSERT_TRUE(bank);
    std::vector<std::string> names;
    for (const auto& sample : bank->samples) {
        names.push_back(sample.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Snare", "kick1", "kick2", "kick10", "snare", "tom2"}));
}

// Files and folders mixed in one drop keep the drop's order; each refusal has its line.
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
                               "kadrimo: refused " + (dir / "in" / "b.txt").string() + notAudio +
                               "kadrimo: refused " + (dir / "missing.wav").string() +
                               ": No such file or directory\n");
}

} // namespace
