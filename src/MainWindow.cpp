// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <cstdio>

#include <AppDefs.h>
#include <Application.h>
#include <Autolock.h>
#include <Box.h>
#include <ListView.h>
#include <Message.h>

#include "BankAppend.h"
#include "WindowIcon.h"

namespace {

// The status line's box, as tall as the window was when it held nothing else.
constexpr float kStatusHeight = 35;

} // namespace

// BRect includes its right and bottom edges, hence the "- 1" wherever a width or height becomes a
// coordinate. num and label are also used by the import steps outside this class, so both are set
// here, before the window can receive a drop.
MainWindow::MainWindow()
    : BWindow(BRect(250, 30, 250 + kDefaultWidth - 1, 30 + kDefaultHeight - 1), "Kadrimo v0.1",
              B_TITLED_WINDOW, B_OUTLINE_RESIZE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE) {
    num = 0;
    const float right = kDefaultWidth - 1;
    auto* box =
        new BBox(BRect(0, 0, right, kStatusHeight), "toolbar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                 B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    box->SetAccessibleName("Status");
    AddChild(box); // the window owns its views
    label = new BStringView(BRect(0, 15, right, 30), "label", "Please Set a File!",
                            B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW);
    label->SetAlignment(B_ALIGN_CENTER);
    box->AddChild(label);
    AddSampleList();
    file = nullptr;
    // The panel's answer goes to the application, not to this window, so be_app must exist before
    // the window is built. The panel stays hidden until Show is called.
    filePanel = std::make_unique<BFilePanel>(B_SAVE_PANEL, &be_app_messenger, nullptr, 0, false,
                                             nullptr, nullptr, true, true);
    filePanel->SetExistingFileQuestion(&AskAboutExisting);
    filePanel->SetFileType("Sample banks", kBankSuffix, "Untitled");
    SetIcon(kWindowIcon, kWindowIconSize);
}

// The list starts one pixel below the status box and follows all sides, so it takes up the growth
// when the window is resized. The window owns the view; samples only fills it.
void MainWindow::AddSampleList() {
    auto* list = new BListView(BRect(0, kStatusHeight + 1, kDefaultWidth - 1, kDefaultHeight - 1),
                               "samples", SampleList::Columns(), B_FOLLOW_ALL_SIDES);
    list->SetAccessibleName("Samples");
    AddChild(list);
    samples.Attach(list);
}

MainWindow::~MainWindow() {
    // The view itself is deleted later, by BWindow's destructor; clearing the shared pointer first
    // keeps it from pointing at a deleted view.
    label = nullptr;
}

bool MainWindow::QuitRequested() {
    if (file != nullptr) {
        // The bank is closed before the application is told to quit, while the window and its
        // writer still exist.
        CloseBank();
    }
    be_app->PostMessage(B_QUIT_REQUESTED);
    return BWindow::QuitRequested();
}

void MainWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_SIMPLE_DATA:
        // With no bank open the drop only brings up the save panel. Its files are not remembered
        // and have to be dropped again.
        if (file == nullptr) {
            filePanel->Show();
            break;
        }
        // The busy cursor shows only once the drop has taken a moment.
        SetBusy(true);
        // Runs to its end on the window's thread with the window locked, so InitFile or AppendFile
        // called from another thread waits until the whole drop is in the bank.
        drop.Take(*message, openBank);
        SetBusy(false);
        drop.TellRefusals();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// failure carries the outcome from step to step: each one runs only while it is empty, and the
// title and list change only after all have succeeded.
void MainWindow::InitFile(entry_ref directory, const char* name) {
    // The window's thread uses file for every drop: replace it only under the window's lock.
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        return;
    }
    std::string where;
    std::string failure = BankPath(directory, name, where);
    entry_ref bank;
    if (failure.empty()) {
        failure = writer.Create(where, name, bank, lockNewBanks);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "kadrimo: %s\n", failure.c_str());
        // The panel returns only when no bank is open, since there would then be nothing to drop
        // files into.
        if (file == nullptr) {
            filePanel->Show();
        }
        return;
    }
    Opened(bank);
    samples.Clear();
    label->SetText("Drag and Drop files here!");
}

void MainWindow::AppendFile(entry_ref directory, const char* name) {
    // OpenForAdding takes this lock again; a looper's lock may be nested by the thread that holds
    // it.
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        return;
    }
    std::string where;
    std::string failure = BankPath(directory, name, where);
    entry_ref bank;
    if (failure.empty()) {
        // Needs a path that can be resolved to a ref; nothing is created on this way in.
        if (const status_t status = get_ref_for_path(where.c_str(), &bank); status != B_OK) {
            failure = "cannot add to " + where + ": " + status_text(status);
        } else {
            // The bank is looked at again under its writer lock: it may have changed since the
            // save panel's question.
            OpenForAdding(bank, failure);
        }
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "kadrimo: %s\n", failure.c_str());
        if (file == nullptr) {
            filePanel->Show();
        }
    }
}

void MainWindow::Opened(const entry_ref& bank) {
    // Take compares dropped files with this ref to leave the bank out, so it has to change with
    // every bank opened.
    openBank = bank;
    SetTitle(bank.name.c_str());
}

status_t MainWindow::OpenForAdding(const entry_ref& bank, std::string& reason, bank::Layout* layout,
                                   const bank::SampleSink& each) {
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        reason = "the window is gone";
        return B_NO_INIT;
    }
    if (file != nullptr) {
        // This comes before the new bank is tried, so a refusal further down leaves the former
        // bank closed and the list empty.
        CloseBank(); // also when it is this bank: closing lets go of its lock
    }
    AddingOpening opening;
    std::vector<ListedSample> found;
    const status_t status =
        OpenBankForAdding(bank, opening, [&found, &each](const bank::Sample& sample) {
            // Rows gather in a local first: an opening that fails halfway shows none of them.
            found.push_back(SampleList::FromRecord(sample));
            if (each) {
                each(sample);
            }
        });
    if (status != B_OK) {
        // The layout is handed out only for a damaged bank; after any other failure the caller's
        // copy is untouched.
        if (status == B_BAD_DATA && layout != nullptr) {
            *layout = opening.layout;
        }
        reason = AddingRefusal(status, bank, opening);
        return status;
    }
    writer.Adopt(std::move(opening.file));
    // Counting goes on from what the bank holds: after opening one with 12 samples, the next one
    // added is 13.
    num = int32(opening.layout.count);
    samples.Load(std::move(found));
    Opened(bank);
    ShowCount();
    return B_OK;
}

status_t MainWindow::WriteVar(int64 tag, const void* data, int64 length) {
    return writer.WriteVar(tag, data, length);
}

status_t MainWindow::WriteFixed(int64 tag, int64 value) {
    return writer.WriteFixed(tag, value);
}

status_t MainWindow::AddMime(BFile* f) {
    return BankWriter::AddMime(f);
}

// The list is emptied even when closing fails; the writer's status is returned for the caller to
// judge.
status_t MainWindow::CloseBank(const std::function<void()>& whileLocked) {
    const status_t status = writer.Close(whileLocked);
    samples.Clear(); // no bank, nothing listed
    return status;
}

// Appends and nothing more: the count, the status line and the list stay as they were.
// ImportDropped is the call that updates them.
status_t MainWindow::AddSample(entry_ref ref) {
    return import.AddTo(writer, ref);
}

std::string MainWindow::RefusalReason(status_t result, const entry_ref& ref) const {
    return import.RefusalReason(result, ref);
}

std::string MainWindow::ImportWarning() const {
    return import.Warning();
}

// The same step a real drop takes for each file, but without DropFile around it, so neither the
// tool tip nor the notification hears of the result.
status_t MainWindow::ImportDropped(const entry_ref& ref) {
    return drop.ImportFile(ref);
}
