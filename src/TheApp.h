// SPDX-License-Identifier: GPL-3.0-or-later
// The application: builds the main window with its save panel and passes the panel's answer
// on to the window.
#pragma once

#include <functional>

#include <Application.h>
#include <Messenger.h>

class MainWindow;

class TheApp : public BApplication {
public:
    explicit TheApp(const char* signature);

    void MessageReceived(BMessage* message) override;

    // The window deletes itself when it quits; reach it through WithWindowLocked, whose
    // messenger knows whether it still exists.
    MainWindow* mainWindow = nullptr;

private:
    friend bool WithWindowLocked(TheApp& app, const std::function<void(MainWindow&)>& fn);
    BMessenger windowMessenger;
};

// Runs fn under the main window's lock, as the window's own handlers run, from any thread;
// false when the window is gone.
bool WithWindowLocked(TheApp& app, const std::function<void(MainWindow&)>& fn);

constexpr const char* kSignature = "application/x-vnd.Ostrel.Kadrimo";
