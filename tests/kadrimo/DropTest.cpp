// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped onto the window: imported in order, counted in the status line, refused ones
// skipped; before a bank exists the save panel comes back.
#include <gtest/gtest.h>

#include "AppHarness.h"
#include "BankParse.h"
#include "FakeDecoder.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using testing_support::CaptureFd;
using testing_support::ReadBytes;
using testing_support::TempDir;

// Files whose name starts with "bad" decode to float, which the import refuses.
media_private::DecoderFactory ByName() {
    // Builds a new decoder for each call, so every file starts at frame 0. The 50 frames fit into
    // one read of the plan's default 256, and announced equals delivered, so a file's length plays
    // no part in these tests.
    return [](const std::string& path) {
        FakePlan plan;
        plan.announced = plan.delivered = 50;
        // Only the start of the leaf name counts: rfind with position 0 can match nowhere else.
        // "bad1.wav" gets the float format, while a folder whose name starts with "bad" makes no
        // difference.
        if (std::filesystem::path(path).filename().string().rfind("bad", 0) == 0) {
            plan.format = media_raw_audio_format::B_AUDIO_FLOAT;
        }
        return std::make_unique<FakeDecoder>(plan);
    };
}

// Each file holds just its own name as text, which is enough because the fake decoder makes its
// signal from the plan and not from the file. The paths come back in the order of names, which the
// tests rely on as the order of the drop.
std::vector<std::string> MakeFiles(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) {
        testing_support::WriteText(dir / name, name);
        paths.push_back((dir / name).string());
    }
    return paths;
}

TEST(Drop, FiveFilesTwoRefusedCountThree) {
    TempDir dir;
    media_private::ScopedDecoderOverride decoder(ByName());
    const auto paths = MakeFiles(dir, {"kick.wav", "bad1.wav", "snare.wav", "bad2.wav", "hat.wav"});
    CaptureFd out(1);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        BMessage drop = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&drop);
        // SendMessage does not wait for the window to handle the drop, so the count is polled for.
        // It reaches 3 only with hat.wav, the last file dropped, so the window is not closed
        // halfway through the list.
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   3"; }))
            << StatusText(*ShownWindow());
        CloseWindow(app);
    });
    const std::string trace = out.Stop();
    // Refused files must leave their trace line as well. This loop checks presence only; the order
    // is checked on the stored samples below.
    for (const char* name : {"kick.wav", "bad1.wav", "snare.wav", "bad2.wav", "hat.wav"}) {
        EXPECT_NE(trace.find(std::string("try lo load ") + name + "\n"), std::string::npos) << name;
    }
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->samples.size(), 3u);
    EXPECT_EQ(bank->samples[0].name, "kick.wav");
    EXPECT_EQ(bank->samples[1].name, "snare.wav");
    EXPECT_EQ(bank->samples[2].name, "hat.wav");
}

// The bank stores the leaf name without its folder, so both samples end up with the same name. A
// duplicate must neither replace the earlier sample nor be skipped.
TEST(Drop, SameLeafNameFromTwoFoldersIsStoredTwice) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    media_private::ScopedDecoderOverride decoder(ByName());
    testing_support::WriteText(dir / "a" / "snare.wav", "a");
    testing_support::WriteText(dir / "b" / "snare.wav", "b");
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        BMessage drop =
            Drop({(dir / "a" / "snare.wav").string(), (dir / "b" / "snare.wav").string()});
        BMessenger(app.mainWindow).SendMessage(&drop);
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   2"; }));
        CloseWindow(app);
    });
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->samples.size(), 2u);
    EXPECT_EQ(bank->samples[0].name, "snare.wav");
    EXPECT_EQ(bank->samples[1].name, "snare.wav");
}

TEST(Drop, BeforeABankShowsThePanelAndForgetsTheFiles) {
    TempDir dir;
    media_private::ScopedDecoderOverride decoder(ByName());
    const auto paths = MakeFiles(dir, {"kick.wav"});
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor(SaveDialogShowing));
        WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
        // The panel shown at the start has to be gone before the drop. Otherwise the wait after
        // the drop would succeed at once on the old panel and prove nothing.
        ASSERT_TRUE(WaitFor([] { return !SaveDialogShowing(); }));
        BMessage drop = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&drop);
        EXPECT_TRUE(WaitFor(SaveDialogShowing));
        // Once the bank exists the earlier drop has left no trace.
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        CloseWindow(app);
    });
    // A bank without samples is 42 bytes long, so this exact size shows that kick.wav was not kept
    // back and imported once the bank existed.
    EXPECT_EQ(ReadBytes(dir / "bank").size(), 42u);
}

// Sends one message with text but no refs and one with no fields at all, then a real drop. A final
// count of 1, both in the status line and in the bank, means neither of the first two added
// anything.
TEST(Drop, WithoutRefsChangesNothing) {
    TempDir dir;
    media_private::ScopedDecoderOverride decoder(ByName());
    const auto paths = MakeFiles(dir, {"one.wav"});
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        BMessage drop(B_SIMPLE_DATA);
        drop.AddString("text", "not a file");
        BMessenger(app.mainWindow).SendMessage(&drop);
        BMessage nothing(B_SIMPLE_DATA);
        BMessenger(app.mainWindow).SendMessage(&nothing);
        // Messages are handled in order: once this one is counted, the two before were seen.
        BMessage real = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&real);
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   1"; }));
        CloseWindow(app);
    });
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->samples.size(), 1u);
}

// Through the display's own drop path, as a file manager's drag arrives.
TEST(Drop, FromTheDisplay) {
    TempDir dir;
    media_private::ScopedDecoderOverride decoder(ByName());
    const auto paths = MakeFiles(dir, {"one.wav", "two.wav"});
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        // The save answer came from this test, not from the panel: close the modal panel, which
        // would hold back drops onto the window as it does for a person.
        WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
        ASSERT_TRUE(WaitFor([] { return !SaveDialogShowing(); }));
        // DropFiles replaces the BMessage that the other tests send themselves. Its result is
        // asserted first, because without a delivery the wait below could only run into its
        // timeout.
        ASSERT_TRUE(display::readback::DropFiles("bank", paths));
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   2"; }));
        CloseWindow(app);
    });
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->samples.size(), 2u);
}

// One row: the count put in place before a single file is dropped, and the whole status line
// expected after it.
struct CountCase {
    int32 before;
    const char* shown;
};

class CountText : public testing::TestWithParam<CountCase> {};

TEST_P(CountText, RightAlignedInThreeColumns) {
    TempDir dir;
    media_private::ScopedDecoderOverride decoder(ByName());
    const auto paths = MakeFiles(dir, {"one.wav"});
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        // Presetting the counter reaches large numbers without importing hundreds of files. It is
        // written with the window locked, since the window's own thread uses it too. The bank
        // itself gets one sample, so only the status text is checked here.
        WithWindowLocked(app, [&](MainWindow&) { num = GetParam().before; });
        BMessage drop = Drop(paths);
        BMessenger(app.mainWindow).SendMessage(&drop);
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == GetParam().shown; }))
            << StatusText(*ShownWindow());
        CloseWindow(app);
    });
}

// Each row adds one to its start: 7 is padded with two spaces and 42 with one, after the space
// that follows the colon. 1000 no longer fits three columns and must widen the line, not lose a
// digit.
INSTANTIATE_TEST_SUITE_P(Counts, CountText,
                         testing::Values(CountCase{6, "File In Bank :   7"},
                                         CountCase{41, "File In Bank :  42"},
                                         CountCase{999, "File In Bank : 1000"}));

} // namespace
