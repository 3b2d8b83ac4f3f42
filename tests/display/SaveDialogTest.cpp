// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog, on Qt's offscreen platform and headless alike: one dialog however often
// shown, the name as typed, the question before replacing, cancelling and hiding.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DisplayTesting.h"
#include "TestSupport.h"

namespace {

using display::SaveDialog;
using display_testing::CountKind;
using display_testing::Log;
using display_testing::WithDisplay;
namespace readback = display::readback;

// Drives the save dialog through the readback calls, which stand in for the user, and compares
// what its callbacks reported with what a snapshot of the top-level widgets shows. Logging turns
// each callback into one line of text, so comparing the whole log checks the order and number of
// reports as well as their content. The callbacks keep a reference to the log, so each test
// declares the log before the dialog, and it is destroyed after it. The dialog's two flags say
// whether it is modal and whether it hides once a name is accepted.
SaveDialog::Callbacks Logging(Log& log) {
    SaveDialog::Callbacks callbacks;
    callbacks.saved = [&log](const std::string& folder, const std::string& name) {
        log.Add("saved " + folder + " " + name);
    };
    callbacks.cancelled = [&log] { log.Add("cancelled"); };
    return callbacks;
}

// Takes a new snapshot on each call and returns a copy, so the tests call it again after a change.
// A dialog that was shown and then hidden is still found, with visible false; nothing is returned
// when there is no dialog widget.
std::optional<readback::TopLevel> Dialog() {
    for (auto& top : readback::Snapshot()) {
        if (top.kind == readback::TopLevel::Kind::SaveDialog) {
            return top;
        }
    }
    return std::nullopt;
}

TEST(DisplaySaveDialog, ShownTwiceIsOneDialogOnTheStartFolder) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        SaveDialog dialog(dir.path().string(), true, true, Logging(log));
        EXPECT_FALSE(dialog.IsShowing());
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 0u) << "made when first shown";
        dialog.Show();
        dialog.Show();
        EXPECT_TRUE(dialog.IsShowing());
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 1u);
        auto shown = Dialog();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        EXPECT_TRUE(shown->modal);
        EXPECT_EQ(shown->folder, dir.path().string());
        // Showing the dialog, even twice, is not reported to its owner.
        EXPECT_TRUE(log.Lines().empty());
    });
}

TEST(DisplaySaveDialog, WithoutStartFolderOpensOnTheCurrentOne) {
    WithDisplay([] {
        // Given no callbacks at all, and not modal, unlike most dialogs here.
        SaveDialog dialog("", false, true, {});
        dialog.Show();
        auto shown = Dialog();
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->modal);
        EXPECT_EQ(shown->folder, std::filesystem::current_path().string());
    });
}

TEST(DisplaySaveDialog, SaveReportsFolderAndNameAndHidesWhenDone) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        EXPECT_FALSE(readback::AcceptSaveDialog(dir.path().string(), "kit"))
            << "nothing to accept while hidden";
        dialog.Show();
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit"));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"saved " + dir.path().string() + " kit"});
        EXPECT_FALSE(dialog.IsShowing());
        // Hiding keeps the widget, so the dialog is still in the snapshot and its visible flag can
        // be read.
        ASSERT_TRUE(Dialog());
        EXPECT_FALSE(Dialog()->visible);
        EXPECT_FALSE(std::filesystem::exists(dir / "kit")) << "the dialog only names the file";
    });
}

TEST(DisplaySaveDialog, StaysUpAfterSavingUnlessHiddenWhenDone) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        // With the last flag false the dialog stays up, so a second name can be accepted without
        // another Show.
        SaveDialog dialog("", false, false, Logging(log));
        dialog.Show();
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "one"));
        EXPECT_TRUE(dialog.IsShowing());
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "two"));
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"saved " + dir.path().string() + " one",
                                                         "saved " + dir.path().string() + " two"}));
        EXPECT_TRUE(Dialog()->visible);
    });
}

TEST(DisplaySaveDialog, NameInAMissingFolderIsReportedAsTyped) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        dialog.Show();
        // The folder part of the typed name moves into the reported folder: "missing/kit" comes
        // back as the folder "missing" below the temporary one, and the name "kit". That folder
        // does not exist, and the dialog reports it all the same.
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "missing/kit"));
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"saved " + (dir / "missing").string() + " kit"});
    });
}

TEST(DisplaySaveDialog, ReplacingAFileAsksFirst) {
    testing_support::TempDir dir;
    // The file has to exist before the name is accepted, or there would be nothing to ask about.
    testing_support::WriteText(dir / "kit", "an older bank");
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        dialog.Show();
        EXPECT_FALSE(readback::AcceptSaveDialog(dir.path().string(), "kit", readback::Replace::No));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(dialog.IsShowing()) << "declining keeps the dialog up";
        EXPECT_TRUE(Dialog()->visible);
        // The same name is accepted on the dialog that stayed up, and the refused attempt leaves
        // no line of its own in the log.
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit", readback::Replace::Yes));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"saved " + dir.path().string() + " kit"});
    });
}

TEST(DisplaySaveDialog, HideCancelsOnlyWhatIsShowing) {
    WithDisplay([] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        // Comes before the first Show, so there is nothing to cancel. Of the three Hide calls, the
        // one that follows Show is the one that logs.
        dialog.Hide();
        dialog.Show();
        dialog.Hide();
        dialog.Hide();
        EXPECT_FALSE(dialog.IsShowing());
        ASSERT_TRUE(Dialog());
        EXPECT_FALSE(Dialog()->visible);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"cancelled"});
    });
}

TEST(DisplaySaveDialog, DestroyedDialogLeavesNoWidgetAndReportsNothing) {
    WithDisplay([] {
        Log log;
        auto dialog = std::make_unique<SaveDialog>("", true, true, Logging(log));
        dialog->Show();
        ASSERT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 1u);
        // Destroyed while still showing, the case in which a cancel might be expected.
        dialog.reset();
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 0u);
        EXPECT_TRUE(log.Lines().empty()) << "going away is not a cancel";
    });
}

} // namespace
