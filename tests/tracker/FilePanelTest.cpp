// SPDX-License-Identifier: GPL-3.0-or-later
// The save panel on the offscreen platform with a running application: its answers reach the
// target as the platform's messages, it is one dialog however often shown, hiding cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <DisplayReadback.h>
#include <Entry.h>
#include <FilePanel.h>
#include <Path.h>

#include "AppTesting.h"
#include "TestSupport.h"

namespace {

using gui_testing::MessageLog;
using gui_testing::Recorder;
using gui_testing::WaitFor;
using gui_testing::WithApp;
namespace readback = display::readback;

// Drives BFilePanel from both sides: the tests call Show and Hide as a program would, and answer
// the dialog through readback as a user would. Dialogs lists the save dialogs in a snapshot of the
// display, while Recorder or an application subclass logs the messages that come back. Messages
// and dialog changes can arrive from another thread, so the tests wait for a message before they
// inspect it.
std::vector<readback::TopLevel> Dialogs() {
    std::vector<readback::TopLevel> dialogs;
    for (auto& top : readback::Snapshot()) {
        if (top.kind == readback::TopLevel::Kind::SaveDialog) {
            dialogs.push_back(top);
        }
    }
    return dialogs;
}

// Takes a new snapshot on each call, so it can serve as a predicate for WaitFor.
bool DialogShowing() {
    for (const auto& dialog : Dialogs()) {
        if (dialog.visible) {
            return true;
        }
    }
    return false;
}

// An unusable ref gives an empty string, which fails the comparison with the expected path instead
// of crashing.
std::string PathOf(const entry_ref& ref) {
    BPath path(&ref);
    return path.InitCheck() == B_OK ? path.Path() : std::string();
}

// The panel of the main window: save mode, single selection, modal, hidden when done.
std::unique_ptr<BFilePanel> SavePanel(BMessenger* target, BMessage* message = nullptr,
                                      const entry_ref* folder = nullptr, bool hideWhenDone = true) {
    // With a null message the answer is B_SAVE_REQUESTED, and with a null target it goes to the
    // application; the tests below rely on both.
    return std::make_unique<BFilePanel>(B_SAVE_PANEL, target, folder, 0, false, message, nullptr,
                                        true, hideWhenDone);
}

// The last message with this what code the log holds.
std::optional<BMessage> Last(const MessageLog& log, uint32 what) {
    // Holds the list in a local so that the iterators stay valid, then searches from the back and
    // returns a copy of the match.
    const auto messages = log.Messages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->what == what) {
            return *it;
        }
    }
    return std::nullopt;
}

TEST(FilePanel, SaveAnswersTheTargetWithFolderAndName) {
    // Declared outside WithApp, so the folder outlives the panel that refers to it.
    testing_support::TempDir dir;
    WithApp([&] {
        Recorder target;
        BMessenger messenger = target.Messenger();
        auto panel = SavePanel(&messenger);
        EXPECT_EQ(panel->PanelMode(), B_SAVE_PANEL);
        EXPECT_FALSE(panel->IsShowing());
        panel->Show();
        panel->Show(); // raises the one dialog
        EXPECT_TRUE(panel->IsShowing());
        auto dialogs = Dialogs();
        // Two calls to Show must leave one entry; a second dialog would make this 2.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].visible);
        EXPECT_TRUE(dialogs[0].modal);
        // No start folder was given, so the dialog opens in the process's current directory.
        EXPECT_EQ(dialogs[0].folder, std::filesystem::current_path().string());

        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit"));
        // The answer comes as a message, so it is awaited before the log is searched.
        ASSERT_TRUE(target.Log().WaitForWhat(B_SAVE_REQUESTED));
        const auto answer = Last(target.Log(), B_SAVE_REQUESTED);
        ASSERT_TRUE(answer);
        // The answer carries the folder as a ref and the leaf name as a separate string; the
        // target has to join them.
        entry_ref directory;
        ASSERT_EQ(answer->FindRef("directory", &directory), B_OK);
        EXPECT_EQ(PathOf(directory), dir.path().string());
        EXPECT_STREQ(answer->FindString("name"), "kit");
        EXPECT_FALSE(std::filesystem::exists(dir / "kit")) << "the panel only names the file";

        EXPECT_FALSE(panel->IsShowing()) << "hidden when done";
        EXPECT_FALSE(DialogShowing());
        // Settling comes before the count of zero, since a count taken too early could miss a
        // cancel notice still on its way.
        ASSERT_TRUE(target.Settle());
        EXPECT_EQ(target.Log().Count(B_CANCEL), 0u) << "a save is not a cancel";
    });
}

TEST(FilePanel, HideSendsTheCancelNoticeOnce) {
    WithApp([] {
        Recorder target;
        BMessenger messenger = target.Messenger();
        auto panel = SavePanel(&messenger);
        // Of the three calls to Hide, the one right after Show is the one that counts: the first
        // finds nothing showing and the last finds the panel already hidden, so the expected total
        // is 1.
        panel->Hide(); // not showing: nothing to cancel
        panel->Show();
        panel->Hide();
        panel->Hide();
        EXPECT_FALSE(panel->IsShowing());
        ASSERT_TRUE(target.Log().WaitForWhat(B_CANCEL));
        ASSERT_TRUE(target.Settle());
        EXPECT_EQ(target.Log().Count(B_CANCEL), 1u);
        int32 oldWhat = 0;
        // The notice names in old_what the code that a save would have sent, so a target with
        // several panels can tell what was cancelled. The field is an int32, hence the cast before
        // the comparison with an unsigned what code.
        ASSERT_EQ(Last(target.Log(), B_CANCEL)->FindInt32("old_what", &oldWhat), B_OK);
        EXPECT_EQ(uint32(oldWhat), B_SAVE_REQUESTED);
        EXPECT_EQ(target.Log().Count(B_SAVE_REQUESTED), 0u);
        EXPECT_FALSE(DialogShowing());
    });
}

// Records what reaches the application itself, the default target.
class RecordingApp : public BApplication {
public:
    explicit RecordingApp(const char* signature) : BApplication(signature) {}
    void MessageReceived(BMessage* message) override {
        // Logs first and still passes the message on, so the application handles it as it would
        // without the recording.
        log.Add(*message);
        BApplication::MessageReceived(message);
    }
    MessageLog log;
};

TEST(FilePanel, WithoutTargetAnswersTheApplication) {
    testing_support::TempDir dir;
    WithApp<RecordingApp>([&](RecordingApp& app) {
        // A null target stands for the application, so both the save answer and the cancel notice
        // are expected in its log.
        auto panel = SavePanel(nullptr);
        panel->Show();
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit"));
        ASSERT_TRUE(app.log.WaitForWhat(B_SAVE_REQUESTED));
        // The panel has a valid messenger of its own even though no target was given.
        EXPECT_TRUE(panel->Messenger().IsValid());
        // The save has hidden the panel, so it must be shown again before Hide has something to
        // cancel. This also checks that one panel can be used twice.
        panel->Show();
        panel->Hide();
        EXPECT_TRUE(app.log.WaitForWhat(B_CANCEL));
    });
}

TEST(FilePanel, OwnMessageAndStartFolderAndStayingUp) {
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir / "banks");
    WithApp([&] {
        Recorder target;
        BMessenger messenger = target.Messenger();
        // A code of the test's own, so the answer cannot be mistaken for the default
        // B_SAVE_REQUESTED.
        constexpr uint32 kBankNamed = four_char_code("BANK");
        BMessage message(kBankNamed);
        message.AddString("purpose", "new bank");
        entry_ref folder;
        ASSERT_EQ(get_ref_for_path((dir / "banks").c_str(), &folder), B_OK);
        // The last argument, false, keeps the panel up after a save, unlike in the other tests.
        auto panel = SavePanel(&messenger, &message, &folder, false);
        panel->Show();
        auto dialogs = Dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].folder, (dir / "banks").string());

        ASSERT_TRUE(readback::AcceptSaveDialog((dir / "banks").string(), "kit"));
        ASSERT_TRUE(target.Log().WaitForWhat(kBankNamed));
        const auto answer = Last(target.Log(), kBankNamed);
        ASSERT_TRUE(answer);
        // The caller's message serves as a template: its own field comes back beside the added
        // name and directory.
        EXPECT_STREQ(answer->FindString("purpose"), "new bank");
        EXPECT_STREQ(answer->FindString("name"), "kit");
        EXPECT_TRUE(answer->HasField("directory"));
        EXPECT_TRUE(panel->IsShowing()) << "not hidden when done";
        EXPECT_TRUE(DialogShowing());

        // The panel stayed up after the save, so hiding it still sends a cancel notice, and
        // old_what now holds the custom code.
        panel->Hide();
        ASSERT_TRUE(target.Log().WaitForWhat(B_CANCEL));
        int32 oldWhat = 0;
        ASSERT_EQ(Last(target.Log(), B_CANCEL)->FindInt32("old_what", &oldWhat), B_OK);
        EXPECT_EQ(uint32(oldWhat), kBankNamed);
    });
}

// A name in a folder that is not there gives no answer: the panel stays up, and the first
// answer that comes is the name it could take.
TEST(FilePanel, NameInAMissingFolderIsNotPassedOn) {
    testing_support::TempDir dir;
    WithApp([&] {
        Recorder target;
        BMessenger messenger = target.Messenger();
        auto panel = SavePanel(&messenger);
        panel->Show();
        EXPECT_FALSE(readback::AcceptSaveDialog(dir.path().string(), "missing/kit"));
        EXPECT_TRUE(panel->IsShowing());
        EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
        ASSERT_TRUE(readback::AcceptSaveDialog(dir.path().string(), "kit"));
        ASSERT_TRUE(target.Log().WaitForWhat(B_SAVE_REQUESTED));
        const auto messages = target.Log().Messages();
        const auto first = std::find_if(messages.begin(), messages.end(), [](const BMessage& m) {
            return m.what == B_SAVE_REQUESTED;
        });
        ASSERT_NE(first, messages.end());
        entry_ref directory;
        ASSERT_EQ(first->FindRef("directory", &directory), B_OK);
        EXPECT_EQ(PathOf(directory), dir.path().string());
        EXPECT_STREQ(first->FindString("name"), "kit");
    });
}

// On the application's thread, which is the GUI thread, takes a looper's lock and lets it go:
// what the save answer's handler does with the window.
class LockingApp : public BApplication {
public:
    explicit LockingApp(const char* signature) : BApplication(signature) {}
    void MessageReceived(BMessage* message) override {
        // LockTarget blocks here while the test's thread holds the lock. The message is logged
        // after the lock was obtained, so its entry in the log proves that the GUI thread got
        // through; a failed lock leaves no entry.
        if (message->what == kLockIt && toLock.LockTarget()) {
            toLock.Target()->Unlock();
            log.Add(*message);
            return;
        }
        BApplication::MessageReceived(message);
    }
    static constexpr uint32 kLockIt = four_char_code("LOCK");
    BMessenger toLock; // set before the message is sent
    MessageLog log;
};

// A window's thread that holds its lock and showed the panel would deadlock if Show waited for
// the GUI thread while the GUI thread waits for that lock.
TEST(FilePanel, ShowAndHideNeverWaitForTheGuiThread) {
    WithApp<LockingApp>([](LockingApp& app) {
        Recorder window;
        BMessenger messenger = window.Messenger();
        auto panel = SavePanel(&messenger);
        app.toLock = messenger;
        // Taken before the message is sent; otherwise the GUI thread could lock and unlock before
        // the test had blocked it. The count of 2 awaited below is this thread's hold plus the GUI
        // thread's wait.
        ASSERT_TRUE(messenger.LockTarget());
        be_app_messenger.SendMessage(LockingApp::kLockIt);
        // The GUI thread is seen waiting for the lock this thread holds.
        EXPECT_TRUE(WaitFor([&] { return messenger.Target()->CountLockRequests() == 2; }));
        // The GUI thread is stuck at this point, so a Show or Hide that waited for it would hang
        // the test here.
        panel->Show();
        // IsShowing must reflect the request at once, though the dialog itself cannot appear until
        // the GUI thread runs again.
        EXPECT_TRUE(panel->IsShowing());
        panel->Hide();
        panel->Show();
        // Lets the GUI thread go on, so this must come before the waits below. The last call was
        // Show, so a dialog must end up visible, and the Hide in between must still have sent its
        // cancel notice.
        messenger.Target()->Unlock();
        ASSERT_TRUE(app.log.WaitForWhat(LockingApp::kLockIt));
        EXPECT_TRUE(WaitFor(DialogShowing));
        EXPECT_TRUE(window.Log().WaitForWhat(B_CANCEL));
    });
}

TEST(FilePanel, OpenPanelIsNotProvided) {
    WithApp([] {
        // Show on an open panel must leave it not showing. Dialogs lists save dialogs, so the last
        // check confirms that none appears in its place.
        BFilePanel panel(B_OPEN_PANEL);
        panel.Show();
        EXPECT_FALSE(panel.IsShowing());
        EXPECT_TRUE(Dialogs().empty());
    });
}

} // namespace
