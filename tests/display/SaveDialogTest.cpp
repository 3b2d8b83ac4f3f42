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

// Drives a SaveDialog from a worker thread while WithDisplay runs the display's loop on the main
// one, so each dialog is made and destroyed inside the body, before the display closes. Logging
// turns the dialog's callbacks into text lines, and the tests compare those lines with what a
// readback snapshot shows. The callbacks hold the log by reference, so the log is declared before
// the dialog and outlives it. Answers are given through the readback functions, which stand in for
// a user typing a name and pressing a button.
SaveDialog::Callbacks Logging(Log& log) {
    SaveDialog::Callbacks callbacks;
    callbacks.saved = [&log](const std::string& folder, const std::string& name) {
        log.Add("saved " + folder + " " + name);
    };
    callbacks.cancelled = [&log] { log.Add("cancelled"); };
    return callbacks;
}

// Copies the save dialog out of a fresh snapshot. The copy does not follow later changes, so a
// test calls this again after each action. A hidden dialog is still found, with visible false; the
// result is empty before the first Show and after the dialog is destroyed.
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
        // The first flag makes the dialog modal, the second hides it once a name is saved.
        SaveDialog dialog(dir.path().string(), true, true, Logging(log));
        EXPECT_FALSE(dialog.IsShowing());
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 0u) << "made when first shown";
        dialog.Show();
        dialog.Show();
        EXPECT_TRUE(dialog.IsShowing());
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 1u);
        auto shown = Dialog();
        // A failed ASSERT returns from this lambda alone, so WithDisplay still ends the loop and
        // closes the display.
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        EXPECT_TRUE(shown->modal);
        EXPECT_EQ(shown->folder, dir.path().string());
        EXPECT_TRUE(log.Lines().empty());
    });
}

TEST(DisplaySaveDialog, WithoutStartFolderOpensOnTheCurrentOne) {
    WithDisplay([] {
        // The callbacks are left empty: showing must not depend on any being set.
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
        // Read without waiting: the saved callback must have run by the time AcceptSaveDialog
        // returns.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"saved " + dir.path().string() + " kit"});
        EXPECT_FALSE(dialog.IsShowing());
        // Hiding keeps the widget: the dialog is still in the snapshot, only no longer visible.
        ASSERT_TRUE(Dialog());
        EXPECT_FALSE(Dialog()->visible);
        EXPECT_FALSE(std::filesystem::exists(dir / "kit")) << "the dialog only names the file";
    });
}

TEST(DisplaySaveDialog, StaysUpAfterSavingUnlessHiddenWhenDone) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", false, false, Logging(log));
        dialog.Show();
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "one"));
        EXPECT_TRUE(dialog.IsShowing());
        // Succeeds only if the first save left the dialog up, since a hidden one accepts nothing.
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "two"));
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"saved " + dir.path().string() + " one",
                                                         "saved " + dir.path().string() + " two"}));
        EXPECT_TRUE(Dialog()->visible);
    });
}

// A name through folders that are not there is not taken: the dialog names the first folder
// missing, makes none, and stays up until a name it can take comes.
TEST(DisplaySaveDialog, NameInAMissingFolderIsToldAndTheDialogStaysUp) {
    testing_support::TempDir dir;
    // A plain file in the folder's place, for the notes/kit case below.
    testing_support::WriteText(dir / "notes", "a file, not a folder");
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        dialog.Show();
        // Both names must be refused over no1: in no1/no2/kit the folder no2 is missing too, but
        // no1 comes first on the path.
        for (const char* typed : {"no1/no2/kit", "no1/kit"}) {
            const readback::Answered told =
                readback::AcceptSaveDialogAnswering(dir.path().string(), typed, "OK");
            EXPECT_FALSE(told.saved) << typed;
            // The closing quote after the folder is left out of the search, so the match covers
            // the missing name and where it was looked for, and leaves the rest of the wording
            // free.
            EXPECT_NE(told.question.find("\u201cno1\u201d in \u201c" + dir.path().string()),
                      std::string::npos)
                << told.question;
            EXPECT_EQ(told.buttons, std::vector<std::string>{"OK"});
            EXPECT_TRUE(dialog.IsShowing()) << typed;
        }
        // Here notes exists but cannot hold a file, so an existence check alone would not be
        // enough to refuse the name.
        const readback::Answered inFile =
            readback::AcceptSaveDialogAnswering(dir.path().string(), "notes/kit", "OK");
        EXPECT_FALSE(inFile.saved);
        EXPECT_NE(inFile.question.find("notes"), std::string::npos) << inFile.question;
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "no1")) << "the dialog makes no folder";

        // With the folders made, the name refused before is taken by the same dialog. The folders
        // typed go into the reported folder, which leaves kit as the name.
        std::filesystem::create_directories(dir / "no1" / "no2");
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "no1/no2/kit"));
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"saved " + (dir / "no1" / "no2").string() + " kit"});
    });
}

// The caller's question: Enter chooses its default button, or the cancelling one where it names
// none; either way only a button it offers.
TEST(DisplaySaveDialog, EnterChoosesTheQuestionsDefaultButtonOrCancels) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "kit", "there already");
    struct Case {
        std::string defaultButton;
        bool saved;
        std::string answer;
    };
    // Keep is offered, so Enter picks it and saves. An empty default, one that is not among the
    // buttons, and Cancel itself must all end as a cancel, with nothing saved.
    for (const Case& c : {Case{"Keep", true, "Keep"}, Case{"", false, ""},
                          Case{"Not a button", false, ""}, Case{"Cancel", false, ""}}) {
        WithDisplay([&] {
            Log log;
            SaveDialog::Callbacks callbacks = Logging(log);
            // Returning a Question replaces the dialog's own question about replacing. Capturing c
            // by reference is fine because WithDisplay returns before the loop moves on to the
            // next case.
            callbacks.existing = [&c](const std::string&, const std::string&) {
                return SaveDialog::Question{
                    "kit is there.", {"Erase", "Keep", "Cancel"}, c.defaultButton};
            };
            // The choice arrives here instead of in saved: the log expected below has the answered
            // line and no saved line.
            callbacks.answered = [&log](const std::string&, const std::string& name,
                                        const std::string& answer) {
                log.Add("answered " + name + " " + answer);
            };
            SaveDialog dialog("", true, true, std::move(callbacks));
            dialog.Show();
            const readback::Answered pressed = readback::AcceptSaveDialogAnswering(
                dir.path().string(), "kit", readback::kPressEnter);
            EXPECT_EQ(pressed.buttons, (std::vector<std::string>{"Erase", "Keep", "Cancel"}));
            // For the default "Not a button" the dialog must report Cancel as its default, not the
            // unknown text.
            EXPECT_EQ(pressed.defaultButton, c.saved ? c.answer : "Cancel") << c.defaultButton;
            EXPECT_EQ(pressed.saved, c.saved) << c.defaultButton;
            // A cancelled question returns to the dialog, which stays up for another name.
            EXPECT_EQ(dialog.IsShowing(), !c.saved) << c.defaultButton;
            EXPECT_EQ(log.Lines(), c.saved ? std::vector<std::string>{"answered kit " + c.answer}
                                           : std::vector<std::string>{});
        });
    }
}

// The filter's label, the suffix without its dot, and the base of the proposed name: these give
// "Sample banks (*.qorbank)" and "Untitled.qorbank".
SaveDialog::Naming Banks() {
    return {"Sample banks", "qorbank", "Untitled"};
}

// The kind of file saved: its filter and all files, and a name proposed that is not taken in
// the folder shown, again each time the dialog comes back.
TEST(DisplaySaveDialog, ProposesAFreeNameAndOffersTheFileTypeAndAllFiles) {
    testing_support::TempDir dir;
    WithDisplay([&] {
        Log log;
        SaveDialog dialog(dir.path().string(), true, true, Logging(log));
        dialog.SetNaming(Banks());
        dialog.Show();
        auto shown = Dialog();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->filters,
                  (std::vector<std::string>{"Sample banks (*.qorbank)", "All files (*)"}));
        EXPECT_EQ(shown->fileName, "Untitled.qorbank");
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), shown->fileName));
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"saved " + dir.path().string() + " Untitled.qorbank"});
        // As the program then makes it; a dangling link takes a name too.
        testing_support::WriteText(dir / "Untitled.qorbank", "");
        // The link's target does not exist, so a check that follows links would call this name
        // free. With Untitled.qorbank and Untitled-2.qorbank both taken, the next proposal is
        // Untitled-3.qorbank.
        std::filesystem::create_symlink(dir / "gone", dir / "Untitled-2.qorbank");
        // The dialog hid itself after the save, so this Show brings it back and must work out the
        // proposal anew.
        dialog.Show();
        EXPECT_EQ(Dialog()->fileName, "Untitled-3.qorbank");
    });
}

// A name typed without a suffix of its own gets the file type's; any other stays as typed, and
// the question before replacing is about the name with its suffix.
TEST(DisplaySaveDialog, ANameWithoutASuffixGetsTheFileTypes) {
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir / "sounds");
    struct Case {
        const char* typed;
        const char* saved; // relative to dir
    };
    // Any suffix counts as one of its own, even .v2, which names no file type. For sounds/kit the
    // suffix goes on the last part, and sounds becomes part of the reported folder.
    const Case cases[] = {{"kit", "kit.qorbank"},
                          {"kit.qorbank", "kit.qorbank"},
                          {"kit.wav", "kit.wav"},
                          {"drums.v2", "drums.v2"},
                          {"sounds/kit", "sounds/kit.qorbank"}};
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", false, false, Logging(log)); // stays up for the next name
        dialog.SetNaming(Banks());
        dialog.Show();
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            // The first two cases both end as kit.qorbank, yet the second brings no question,
            // because the dialog only reports names and writes no file.
            EXPECT_TRUE(readback::AcceptSaveDialog(dir.path().string(), c.typed)) << c.typed;
            const std::filesystem::path saved = dir / c.saved;
            expected.push_back("saved " + saved.parent_path().string() + " " +
                               saved.filename().string());
        }
        EXPECT_EQ(log.Lines(), expected);

        testing_support::WriteText(dir / "kit.qorbank", "there already");
        // No file called kit exists, only kit.qorbank, so a question can come only if the suffix
        // is added before looking for an existing file.
        const readback::Answered asked =
            readback::AcceptSaveDialogAnswering(dir.path().string(), "kit", "No");
        EXPECT_FALSE(asked.saved);
        EXPECT_NE(asked.question.find("kit.qorbank already exists"), std::string::npos)
            << asked.question;
    });
}

TEST(DisplaySaveDialog, ReplacingAFileAsksFirst) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "kit", "an older bank");
    WithDisplay([&] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        dialog.Show();
        // Declined first, then accepted on the same dialog: a No must report nothing and leave the
        // dialog able to take the same name again.
        EXPECT_FALSE(readback::AcceptSaveDialog(dir.path().string(), "kit", readback::Replace::No));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(dialog.IsShowing()) << "declining keeps the dialog up";
        EXPECT_TRUE(Dialog()->visible);
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit", readback::Replace::Yes));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"saved " + dir.path().string() + " kit"});
    });
}

TEST(DisplaySaveDialog, HideCancelsOnlyWhatIsShowing) {
    WithDisplay([] {
        Log log;
        SaveDialog dialog("", true, true, Logging(log));
        // Not shown yet, so this must log nothing. Of the three Hide calls only the one right
        // after Show ends a showing dialog, which gives the single cancelled line.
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
        // Held by pointer so that it can be destroyed while still showing, with the loop running
        // and the log alive to catch a stray callback.
        auto dialog = std::make_unique<SaveDialog>("", true, true, Logging(log));
        dialog->Show();
        ASSERT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 1u);
        dialog.reset();
        EXPECT_EQ(CountKind(readback::TopLevel::Kind::SaveDialog), 0u);
        EXPECT_TRUE(log.Lines().empty()) << "going away is not a cancel";
    });
}

} // namespace
