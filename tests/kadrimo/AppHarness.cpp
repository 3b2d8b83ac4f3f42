// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppHarness.h"

#include <thread>

#include <AppDefs.h>
#include <Messenger.h>

namespace app_testing {

void RunApp(const std::function<void(TheApp& app)>& scenario) {
    RunApp({}, scenario);
}

void RunApp(const std::vector<std::string>& banks,
            const std::function<void(TheApp& app)>& scenario) {
    TheApp app(kSignature, banks);
    // A failed ASSERT in the scenario returns from the scenario alone, so the quit request below
    // is still sent and Run can end.
    std::thread worker([&] {
        scenario(app);
        be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    });
    app.Run();
    // Run may return while the scenario is still going, for example after CloseWindow; joining
    // first keeps app alive for the worker, which uses it by reference.
    worker.join();
}

std::optional<display::readback::TopLevel> ShownWindow() {
    for (auto& top : display::readback::Snapshot()) {
        // Visibility is not checked here, unlike in SaveDialogShowing: a hidden window is returned
        // too.
        if (top.kind == display::readback::TopLevel::Kind::Window) {
            return top;
        }
    }
    return std::nullopt;
}

std::string StatusText(const display::readback::TopLevel& window) {
    const auto* view = FindView(window.views, "label");
    return view == nullptr ? std::string() : view->text;
}

bool SaveDialogShowing() {
    for (const auto& top : display::readback::Snapshot()) {
        if (top.kind == display::readback::TopLevel::Kind::SaveDialog && top.visible) {
            return true;
        }
    }
    return false;
}

BMessage SaveAnswer(const std::string& folder, const char* name) {
    BMessage message(B_SAVE_REQUESTED);
    entry_ref directory;
    get_ref_for_path(folder.c_str(), &directory);
    message.AddRef("directory", &directory);
    // A null name leaves the field out altogether, while an empty one is still added.
    if (name != nullptr) {
        message.AddString("name", name);
    }
    return message;
}

BMessage Drop(const std::vector<std::string>& paths) {
    BMessage message(B_SIMPLE_DATA);
    for (const auto& path : paths) {
        entry_ref ref;
        get_ref_for_path(path.c_str(), &ref);
        // Each ref is added under the same field name, so one message carries all the paths in
        // their order.
        message.AddRef("refs", &ref);
    }
    return message;
}

bool BankOpen(TheApp& app) {
    bool open = false;
    // The scenario's thread reads file under the window's lock, not directly.
    WithWindowLocked(app, [&](MainWindow&) { open = file != nullptr; });
    return open;
}

bool CreateBank(TheApp& app, const std::string& folder, const std::string& name) {
    BMessage answer = SaveAnswer(folder, name.c_str());
    be_app_messenger.SendMessage(&answer);
    return WaitFor([&] {
        auto window = ShownWindow();
        // The title must equal name exactly: "later" waits for "later", as no dialog adds a suffix
        // on this path.
        return window && window->title == name && BankOpen(app);
    });
}

void CloseWindow(TheApp& app) {
    BMessenger(app.mainWindow).SendMessage(B_QUIT_REQUESTED);
}

} // namespace app_testing
