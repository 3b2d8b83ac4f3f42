// The application: builds the main window with its save panel and passes the panel's answer
// on to the window.
#pragma once

#include <Application.h>
#include <Messenger.h>

class MainWindow;

class TheApp : public BApplication {
public:
    explicit TheApp(const char* signature);

    void MessageReceived(BMessage* message) override;

    // The window deletes itself when it quits; reach it through windowMessenger, which knows
    // whether it still exists.
    MainWindow* mainWindow = nullptr;

private:
    BMessenger windowMessenger;
};

constexpr const char* kSignature = "application/x-vnd.Ostrel.Kadrimo";
