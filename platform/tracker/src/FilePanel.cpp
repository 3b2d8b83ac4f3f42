// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilePanel.h"

#include <mutex>
#include <string>

#include "AppDefs.h"
#include "Application.h"
#include "Display.h"
#include "Message.h"
#include "Path.h"

namespace {

std::string FolderOf(const entry_ref* directory) {
    if (directory == nullptr) {
        return {}; // the dialog opens on the current folder
    }
    BPath path(directory);
    // A directory that gives no valid path ends up as the same empty string as no directory at
    // all.
    return path.InitCheck() == B_OK ? path.Path() : std::string();
}

// The asker, set from any thread and called on the GUI thread.
struct SharedAsker {
    std::mutex mutex;
    file_panel_asker asker;
};

// Works on a copy, so the template keeps its fields and can serve again when the panel is shown
// for another answer.
BMessage SaveAnswer(const BMessage& answer, const std::string& folder, const std::string& name) {
    BMessage saved(answer);
    entry_ref directory;
    // A folder that cannot be referred to leaves "directory" out; the receiver decides.
    if (get_ref_for_path(folder.c_str(), &directory) == B_OK) {
        saved.AddRef("directory", &directory);
    }
    saved.AddString("name", name);
    return saved;
}

// The dialog's answers as messages to the target. They run on the GUI thread, post and return.
display::SaveDialog::Callbacks CallbacksFor(const BMessenger& target, const BMessage& answer,
                                            std::shared_ptr<SharedAsker> shared) {
    // Target and template are captured by value and the asker through shared ownership, so no
    // callback refers back to the BFilePanel.
    display::SaveDialog::Callbacks callbacks;
    callbacks.saved = [target, answer](const std::string& folder, const std::string& name) {
        BMessage saved = SaveAnswer(answer, folder, name);
        target.SendMessage(&saved);
    };
    callbacks.answered = [target, answer](const std::string& folder, const std::string& name,
                                          const std::string& chosen) {
        BMessage saved = SaveAnswer(answer, folder, name);
        saved.AddString("answer", chosen);
        target.SendMessage(&saved);
    };
    callbacks.existing =
        [shared](const std::string& folder,
                 const std::string& name) -> std::optional<display::SaveDialog::Question> {
        // The lock is held while the asker runs, so an asker that calls SetExistingFileQuestion on
        // the same panel would deadlock.
        std::lock_guard lock(shared->mutex);
        entry_ref directory;
        if (!shared->asker || get_ref_for_path(folder.c_str(), &directory) != B_OK) {
            return std::nullopt;
        }
        std::optional<file_panel_question> question = shared->asker(directory, name.c_str());
        // The last button is the one that cancels, so a question without buttons cannot be put;
        // nullopt falls back on the panel's own question.
        if (!question || question->buttons.empty()) {
            return std::nullopt;
        }
        return display::SaveDialog::Question{question->text, question->buttons,
                                             question->defaultButton};
    };
    // Only the what code is kept from the template. With no message given, "old_what" is therefore
    // B_SAVE_REQUESTED.
    callbacks.cancelled = [target, what = answer.what] {
        BMessage cancel(B_CANCEL);
        cancel.AddInt32("old_what", int32(what));
        target.SendMessage(&cancel);
    };
    return callbacks;
}

} // namespace

// The asker is shared because the dialog's callback holds it too, which keeps the mutex alive for
// as long as either side needs it.
struct BFilePanel::Impl {
    std::shared_ptr<SharedAsker> asker = std::make_shared<SharedAsker>();
    std::unique_ptr<display::SaveDialog> dialog; // null for the open panel, not provided
};

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
                       uint32 /*nodeFlavors*/, bool /*allowMultipleSelection*/, BMessage* message,
                       BRefFilter* /*filter*/, bool modal, bool hideWhenDone)
    : mode_(mode), target_(target != nullptr ? *target : be_app_messenger),
      impl_(std::make_unique<Impl>()) {
    if (mode_ == B_SAVE_PANEL) {
        // The message is copied, so the caller still owns its own and may delete or change it once
        // the constructor returns.
        const BMessage answer = message != nullptr ? *message : BMessage(B_SAVE_REQUESTED);
        impl_->dialog = std::make_unique<display::SaveDialog>(
            FolderOf(directory), modal, hideWhenDone, CallbacksFor(target_, answer, impl_->asker));
    }
}

// Defaulted here rather than in the header, because unique_ptr can delete Impl only where the type
// is complete.
BFilePanel::~BFilePanel() = default;

// Waits while a question is being asked, then swaps the asker. The callback looks it up at each
// call, so an existing dialog picks up the new one, and an empty function brings back the panel's
// own question.
void BFilePanel::SetExistingFileQuestion(file_panel_asker asker) {
    std::lock_guard lock(impl_->asker->mutex);
    impl_->asker->asker = std::move(asker);
}

void BFilePanel::SetFileType(const std::string& typeName, const std::string& suffix,
                             const std::string& stem) {
    // Without a dialog the naming is dropped, not kept for later.
    if (impl_->dialog) {
        impl_->dialog->SetNaming({typeName, suffix, stem});
    }
}

void BFilePanel::Show() {
    if (impl_->dialog) {
        impl_->dialog->Show();
    }
}

void BFilePanel::Hide() {
    if (impl_->dialog) {
        impl_->dialog->Hide();
    }
}

// Stays false for a panel made with B_OPEN_PANEL, even after Show, since it has no dialog.
bool BFilePanel::IsShowing() const {
    return impl_->dialog && impl_->dialog->IsShowing();
}
