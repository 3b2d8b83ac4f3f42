// SPDX-License-Identifier: GPL-3.0-or-later
#include "TheApp.h"

#include <cstring>

#include <Autolock.h>
#include <Message.h>

#include "MainWindow.h"

TheApp::TheApp(const char* signature) : BApplication(signature) {
    mainWindow = new MainWindow(); // owned by its own thread from Show on
    windowMessenger = BMessenger(mainWindow);
    mainWindow->Show();
    mainWindow->filePanel->Show();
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
