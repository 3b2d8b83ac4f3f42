// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application in process, from launch to quit, as a person sees it.
#include <gtest/gtest.h>

#include <AppDefs.h>

#include "AppHarness.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;

TEST(Application, LaunchShowsWindowAndPanelThenSavesAndQuits) {
    TempDir dir;
    // The steps of main: construct, run, destroy.
    auto app = std::make_unique<TheApp>(kSignature);
    auto steps = [&] {
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value() && SaveDialogShowing(); }))
            << "window and save panel are shown together";
        auto window = ShownWindow();
        EXPECT_EQ(window->title, "Kadrimo v0.1");
        EXPECT_TRUE(window->visible);
        EXPECT_EQ(window->frame.x, 250);
        EXPECT_EQ(window->frame.y, 30);
        // Room for the sample list below the status line.
        EXPECT_EQ(window->frame.width, int(MainWindow::kDefaultWidth));
        EXPECT_EQ(window->frame.height, int(MainWindow::kDefaultHeight));
        EXPECT_TRUE(window->resizable);
        const auto* box = FindView(window->views, "toolbar");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->kind, display::readback::View::Kind::Box);
        EXPECT_EQ(box->border, display::Border::Fancy);
        const auto* status = FindView(window->views, "label");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text, "Please Set a File!");
        EXPECT_EQ(status->align, display::Align::Center);
        EXPECT_EQ(status->frame.y, 15);
        EXPECT_EQ(status->frame.width, int(MainWindow::kDefaultWidth)); // centred in the window
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no bank before the user saves";

        // The dialog offers banks and all files, and proposes a name.
        std::optional<display::readback::TopLevel> dialog;
        for (auto& top : display::readback::Snapshot()) {
            if (top.kind == display::readback::TopLevel::Kind::SaveDialog) {
                dialog = top;
            }
        }
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->filters,
                  (std::vector<std::string>{"Sample banks (*.qorbank)", "All files (*)"}));
        EXPECT_EQ(dialog->fileName, "Untitled.qorbank");

        // As the dialog does when the user types kit and presses Save: a name without a suffix
        // gets the bank's.
        ASSERT_TRUE(display::readback::AcceptSaveDialog(dir.path().string(), "kit"));
        ASSERT_TRUE(WaitFor([] { return ShownWindow() && ShownWindow()->title == "kit.qorbank"; }));
        EXPECT_TRUE(
            WaitFor([] { return StatusText(*ShownWindow()) == "Drag and Drop files here!"; }));
        EXPECT_TRUE(WaitFor([] { return !SaveDialogShowing(); })) << "hidden when done";

        // The window manager's close button.
        ASSERT_TRUE(display::readback::RequestClose("kit.qorbank"));
    };
    std::thread person([&] {
        steps();
        be_app_messenger.SendMessage(B_QUIT_REQUESTED); // in case a step failed
    });
    app->Run();
    person.join();
    app.reset();
    EXPECT_EQ(ReadBytes(dir / "kit.qorbank").size(), 42u);
    EXPECT_EQ(testing_support::ReadXattr(dir / "kit.qorbank", "user.mime_type"), "audio/QOR-Bank");
}

TEST(Application, SaveAnswerWithoutDirectoryChangesNothing) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
        BMessage answer(B_SAVE_REQUESTED);
        answer.AddString("name", "kit");
        be_app_messenger.SendMessage(&answer);
        // A message posted after it is handled after it: once that one is seen, so was this.
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "later"));
        EXPECT_FALSE(std::filesystem::exists(dir / "kit"));
        // A name without a folder could also end up relative to the working directory, so that
        // place is checked as well.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "kit"));
        CloseWindow(app);
    });
}

TEST(Application, CancelledPanelComesBackOnDrop) {
    TempDir dir;
    testing_support::WriteText(dir / "kick.wav", "not yet a bank's business");
    RunApp([&](TheApp& app) {
        // The panel is seen shown, then seen hidden, before the drop; only then does the later
        // wait prove that the drop brought it back.
        ASSERT_TRUE(WaitFor(SaveDialogShowing));
        WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
        ASSERT_TRUE(WaitFor([] { return !SaveDialogShowing(); }));
        BMessage drop = Drop({(dir / "kick.wav").string()});
        BMessenger(app.mainWindow).SendMessage(&drop);
        EXPECT_TRUE(WaitFor(SaveDialogShowing));
        EXPECT_FALSE(BankOpen(app));
        CloseWindow(app);
    });
    // The one entry is kick.wav itself, so the drop created no file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
