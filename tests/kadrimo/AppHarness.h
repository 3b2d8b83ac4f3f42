// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the application as main does, on the test's main thread (Qt's GUI thread), while a
// scenario drives it from a worker thread the way the save dialog, drops and the window
// manager would.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <DisplayReadback.h>
#include <Entry.h>
#include <Message.h>

#include "MainWindow.h"
#include "TestSupport.h"
#include "TheApp.h"

namespace app_testing {

// Constructs TheApp, runs scenario on a worker thread and the application's loop here until
// it quits. Whatever the scenario leaves undone, the application is asked to quit after it.
void RunApp(const std::function<void(TheApp& app)>& scenario);
// The same for an application started with banks to open, as "kadrimo BANK..." is.
void RunApp(const std::vector<std::string>& banks,
            const std::function<void(TheApp& app)>& scenario);

using testing_support::WaitFor;

// The main window as the display shows it, or nothing while it has no widget.
std::optional<display::readback::TopLevel> ShownWindow();
// The text of the window's view named "label", empty without one.
std::string StatusText(const display::readback::TopLevel& window);
using display::readback::FindView;
bool SaveDialogShowing();

// The messages the save dialog and a drop send.
BMessage SaveAnswer(const std::string& folder, const char* name);
BMessage Drop(const std::vector<std::string>& paths);

// WithWindowLocked (TheApp.h) runs a scenario's step under the main window's lock.
bool BankOpen(TheApp& app);

// Posts the save answer and waits until the window shows its title (the bank is open).
bool CreateBank(TheApp& app, const std::string& folder, const std::string& name);
// Asks the window to close as the window manager does.
void CloseWindow(TheApp& app);

} // namespace app_testing
