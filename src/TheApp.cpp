// SPDX-License-Identifier: GPL-3.0-or-later
#include "TheApp.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <Alert.h>
#include <Autolock.h>
#include <Entry.h>
#include <Message.h>

#include "MainWindow.h"

namespace {

// The message about refused banks was read: the save panel follows when no bank is open.
constexpr uint32 kRefusalsRead = four_char_code("kRfR");

} // namespace

TheApp::TheApp(const char* signature, const std::vector<std::string>& banks)
    : BApplication(signature) {
    mainWindow = new MainWindow(); // owned by its own thread from Show on
    windowMessenger = BMessenger(mainWindow);
    mainWindow->Show();
    if (banks.empty()) {
        mainWindow->filePanel->Show();
    } else {
        OpenBanks(banks);
    }
}

void TheApp::OpenBanks(const std::vector<std::string>& banks) {
    std::string refusals;
    for (const std::string& path : banks) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        entry_ref ref;
        std::string reason;
        status_t status = error ? B_BAD_VALUE : get_ref_for_path(absolute.c_str(), &ref);
        if (status != B_OK) {
            reason = "cannot open " + path + ": " + status_text(status);
        } else if (!WithWindowLocked(*this, [&](MainWindow& window) {
                       status = window.OpenForAdding(ref, reason);
                   })) {
            return; // the window is gone
        }
        if (status != B_OK) {
            std::fprintf(stderr, "kadrimo: %s\n", reason.c_str());
            refusals += (refusals.empty() ? "" : "\n\n") + reason;
        }
    }
    if (!refusals.empty()) {
        const BMessage read(kRefusalsRead);
        BAlert("Kadrimo", refusals.c_str()).Go(BMessenger(this), &read);
    }
}

void TheApp::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_SAVE_REQUESTED: {
        entry_ref directory;
        if (message->FindRef("directory", &directory) != B_OK) {
            return;
        }
        const char* name = message->FindString("name", 0);
        // The panel's question for a bank that is there already: add to it, or replace it.
        const char* answer = message->FindString("answer", 0);
        const bool add = answer != nullptr && std::strcmp(answer, kAddButton) == 0;
        // The window may have quit while this answer waited in the queue.
        WithWindowLocked(*this, [&](MainWindow& window) {
            if (add) {
                window.AppendFile(directory, name);
            } else {
                window.InitFile(directory, name);
            }
        });
        break;
    }
    case kRefusalsRead:
        WithWindowLocked(*this, [](MainWindow& window) {
            if (file == nullptr) {
                window.filePanel->Show();
            }
        });
        break;
    default:
        BApplication::MessageReceived(message);
        break;
    }
}

bool WithWindowLocked(TheApp& app, const std::function<void(MainWindow&)>& fn) {
    if (!app.windowMessenger.LockTarget()) {
        return false;
    }
    BAutolock lock(app.mainWindow, std::adopt_lock);
    fn(*app.mainWindow);
    return true;
}
