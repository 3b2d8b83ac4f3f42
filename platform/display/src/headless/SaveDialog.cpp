// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog, headless: up or down, on a folder; the answer comes from whoever plays the
// user (a test's read-back), never from the dialog itself.
#include <atomic>
#include <filesystem>

#include "Display.h"
#include "Model.h"

namespace display {

// The model is made on the first Show and lives on the GUI thread, where every task below
// runs. Tasks hold the Impl, so it outlives the last of them.
struct SaveDialog::Impl {
    std::string startFolder;
    bool modal = false;
    bool hideWhenDone = true;
    std::shared_ptr<DialogEvents> events;
    std::atomic<bool> showing{false};
    SaveDialog::Naming naming;                     // GUI thread only
    std::unique_ptr<headless::DialogModel> dialog; // GUI thread only
};

SaveDialog::SaveDialog(const std::string& startFolder, bool modal, bool hideWhenDone,
                       Callbacks callbacks)
    : impl_(std::make_shared<Impl>()) {
    impl_->startFolder = startFolder;
    impl_->modal = modal;
    impl_->hideWhenDone = hideWhenDone;
    impl_->events = std::make_shared<DialogEvents>(std::move(callbacks));
}

SaveDialog::~SaveDialog() {
    impl_->events->Disconnect();
    loop::Post([impl = impl_] { impl->dialog.reset(); });
}

void SaveDialog::SetNaming(Naming naming) {
    loop::Post([impl = impl_, naming = std::move(naming)] {
        impl->naming = naming;
        if (impl->dialog) {
            impl->dialog->SetNaming(naming);
        }
    });
}

void SaveDialog::Show() {
    impl_->showing = true;
    loop::Post([impl = impl_] {
        if (!impl->dialog) {
            std::error_code error;
            std::string folder = impl->startFolder;
            if (folder.empty()) {
                folder = std::filesystem::current_path(error).string();
            }
            impl->dialog = std::make_unique<headless::DialogModel>(
                folder, impl->modal, impl->hideWhenDone, impl->events, impl->showing);
            impl->dialog->SetNaming(impl->naming);
        }
        impl->dialog->Show();
        impl->showing = true;
    });
}

void SaveDialog::Hide() {
    impl_->showing = false;
    loop::Post([impl = impl_] {
        if (impl->dialog) {
            impl->dialog->Cancel(); // as the Cancel button does
        }
    });
}

bool SaveDialog::IsShowing() const {
    return impl_->showing;
}

} // namespace display
