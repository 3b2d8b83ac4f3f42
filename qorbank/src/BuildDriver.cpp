// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildDriver.h"

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <AppDefs.h>
#include <Application.h>
#include <Entry.h>
#include <Message.h>
#include <Messenger.h>

#include "Import.h"
#include "MainWindow.h"
#include "TheApp.h"

namespace qorbank {

namespace {

// Asked of the application after the save answer: since it handles its messages in order, the
// answer has been handled when this one arrives.
constexpr uint32 kSaveHandled = four_char_code("qbSV");

// The application as it is, with one message more: the note that the save answer is through.
class BuildApp final : public TheApp {
public:
    BuildApp() : TheApp(kSignature) {}

    std::future<void> SaveHandled() { return saveHandled_.get_future(); }

    void MessageReceived(BMessage* message) override {
        if (message->what == kSaveHandled) {
            saveHandled_.set_value();
            return;
        }
        TheApp::MessageReceived(message);
    }

private:
    std::promise<void> saveHandled_;
};

// Gives the application the save dialog's answer, the folder as a reference and the leaf name,
// and waits until it is handled: whether the window then has a bank open. The window tells why
// it failed on standard error.
bool AnswerSave(BuildApp& app, std::future<void> saveHandled, const std::string& folder,
                const std::string& name) {
    BMessage answer(B_SAVE_REQUESTED);
    entry_ref directory;
    get_ref_for_path(folder.c_str(), &directory);
    answer.AddRef("directory", &directory);
    answer.AddString("name", name);
    app.PostMessage(&answer);
    app.PostMessage(kSaveHandled);
    saveHandled.wait();
    bool bankOpen = false;
    WithWindowLocked(app, [&](MainWindow&) { bankOpen = file != nullptr; });
    return bankOpen;
}

void OpenForAdding(BuildApp& app, const std::string& path, const bank::SampleSink& held,
                   BuildOutcome& outcome) {
    entry_ref ref;
    outcome.status = get_ref_for_path(path.c_str(), &ref);
    if (outcome.status != B_OK) {
        outcome.failure = status_text(outcome.status);
        return;
    }
    if (!WithWindowLocked(app, [&](MainWindow& window) {
            outcome.status = window.OpenForAdding(ref, outcome.failure, &outcome.found, held);
        })) {
        outcome.status = B_NO_INIT;
        outcome.failure = "the window is gone";
    }
    outcome.bankCreated = outcome.status == B_OK;
}

// What the drop handling does for one reference of a drop, under the same lock; the reason for
// a refusal, or the warning for a file added with losses, is asked while the window still holds
// what its import learnt.
status_t ImportOne(BuildApp& app, const Input& input, std::string& reason) {
    entry_ref ref;
    status_t result = get_ref_for_path(input.path.c_str(), &ref);
    if (result != B_OK) {
        reason = status_text(result);
        return result;
    }
    const bool windowThere = WithWindowLocked(app, [&](MainWindow& window) {
        result = window.ImportDropped(ref);
        reason = result != B_OK ? window.RefusalReason(result, ref) : window.ImportWarning();
    });
    if (!windowThere) {
        result = B_NO_INIT; // nothing closes the window before the last file
        reason = status_text(result);
    }
    return result;
}

void Drive(BuildApp& app, const std::vector<Input>& inputs, const BuildEvents& events,
           BuildOutcome& outcome) {
    // The files that will be imported, in order, for the media kit to decode ahead.
    std::vector<entry_ref> coming;
    for (const Input& input : inputs) {
        entry_ref ref;
        if (input.refusal.empty() && get_ref_for_path(input.path.c_str(), &ref) == B_OK) {
            coming.push_back(ref);
        }
    }
    const std::unique_ptr<BDecodeAhead> ahead = DecodeAheadFor(std::move(coming));

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        events.begin(i, input);
        if (!input.refusal.empty()) {
            continue;
        }
        std::string reason;
        const status_t result = ImportOne(app, input, reason);
        if (result == B_OK) {
            outcome.added++;
        }
        events.done(i, input, result, reason);
    }
}

// The run under way, for CompleteRunningBank.
std::mutex runningMutex;
BuildApp* running = nullptr;

// Runs open, then the inputs, then closes the window, which completes the bank; completed
// runs before the bank's lock goes.
BuildOutcome Run(const std::function<void(BuildApp&, BuildOutcome&)>& open,
                 const std::vector<Input>& inputs, const BuildEvents& events,
                 const std::function<void()>& completed = {}) {
    BuildApp app;
    BuildOutcome outcome;
    if (!app.mainWindow->IsRunning()) {
        // Its thread could not be made (a process limit): it never ran, so it is deleted here.
        delete app.mainWindow;
        app.mainWindow = nullptr;
        outcome.status = B_NO_INIT;
        outcome.failure = "no thread could be made for the window (the process limit is reached)";
        return outcome;
    }
    {
        const std::lock_guard<std::mutex> hold(runningMutex);
        running = &app;
    }
    const auto steps = [&] {
        open(app, outcome);
        if (outcome.bankCreated) {
            Drive(app, inputs, events, outcome);
            // What closing the window does, with its answer kept: a bank that could not be
            // flushed is no success.
            if (!WithWindowLocked(app, [&](MainWindow& window) {
                    outcome.closeStatus = window.CloseBank(completed);
                })) {
                outcome.closeStatus = B_NO_INIT;
            }
        }
        // Closing the window completes the bank and makes the application quit; without a
        // window, the application is asked directly.
        if (BMessenger(app.mainWindow).SendMessage(B_QUIT_REQUESTED) != B_OK) {
            app.PostMessage(B_QUIT_REQUESTED);
        }
    };
    std::thread driver;
    try {
        driver = std::thread(steps);
    } catch (const std::system_error&) {
        // Nothing was opened: the application's destructor quits the window.
        const std::lock_guard<std::mutex> hold(runningMutex);
        running = nullptr;
        outcome.status = B_NO_INIT;
        outcome.failure = "no thread could be made for the steps (the process limit is reached)";
        return outcome;
    }
    app.Run();
    driver.join();
    {
        const std::lock_guard<std::mutex> hold(runningMutex);
        running = nullptr;
    }
    std::fflush(stdout);
    return outcome;
}

} // namespace

BuildOutcome RunBuild(const std::string& bankFolder, const std::string& bankName,
                      const std::vector<Input>& inputs, const BuildEvents& events) {
    return Run(
        [&](BuildApp& app, BuildOutcome& outcome) {
            // The partial file is held under the build's own lock from its creation.
            WithWindowLocked(app, [](MainWindow& window) { window.lockNewBanks = false; });
            outcome.bankCreated = AnswerSave(app, app.SaveHandled(), bankFolder, bankName);
        },
        inputs, events);
}

BuildOutcome RunAdd(const std::string& bankPath, const std::vector<Input>& inputs,
                    const BuildEvents& events, const AddWatch& watch) {
    return Run([&](BuildApp& app,
                   BuildOutcome& outcome) { OpenForAdding(app, bankPath, watch.held, outcome); },
               inputs, events, watch.completed);
}

void CompleteRunningBank() {
    // Held throughout, so that the application is not destroyed under the call; the window's
    // own lock, taken inside, waits for the import in hand.
    const std::lock_guard<std::mutex> hold(runningMutex);
    if (running != nullptr) {
        WithWindowLocked(*running, [](MainWindow& window) { window.QuitRequested(); });
    }
}

} // namespace qorbank
