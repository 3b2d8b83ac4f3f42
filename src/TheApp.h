// SPDX-License-Identifier: GPL-3.0-or-later
// The application: builds the main window, opens the banks it was given or shows the save
// panel, and passes the panel's answer on to the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Application.h>
#include <Messenger.h>

class MainWindow;

class TheApp : public BApplication {
public:
    // banks: paths of banks to open for adding, in order, instead of asking for a new one.
    explicit TheApp(const char* signature, const std::vector<std::string>& banks = {});

    void MessageReceived(BMessage* message) override;

    // The window deletes itself when it quits; reach it through WithWindowLocked, whose
    // messenger knows whether it still exists.
    MainWindow* mainWindow = nullptr;

private:
    // Opens each bank for adding; those refused are told in one message, after which the save
    // panel asks for a bank if none is open.
    void OpenBanks(const std::vector<std::string>& banks);

    friend bool WithWindowLocked(TheApp& app, const std::function<void(MainWindow&)>& fn);
    BMessenger windowMessenger;
};

// Runs fn under the main window's lock, as the window's own handlers run, from any thread;
// false when the window is gone.
bool WithWindowLocked(TheApp& app, const std::function<void(MainWindow&)>& fn);

constexpr const char* kSignature = "application/x-vnd.Ostrel.Kadrimo";
