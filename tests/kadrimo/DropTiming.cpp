// SPDX-License-Identifier: GPL-3.0-or-later
// For the benchmark, not a test: times one drop onto the real window. Creates the bank "bank"
// in a folder, drops the paths given at once, closes the window (which handles the close after
// the drop) and prints on standard error the seconds from the drop to the bank's completion.
//
//   kadrimo_drop_timing BANK-FOLDER PATH...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <Messenger.h>

#include "AppHarness.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kadrimo_drop_timing BANK-FOLDER PATH...\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> paths(argv + 2, argv + argc);
    bool created = false;
    std::chrono::steady_clock::time_point dropped;
    app_testing::RunApp([&](TheApp& app) {
        created = app_testing::CreateBank(app, folder, "bank");
        if (!created) {
            return;
        }
        BMessage drop = app_testing::Drop(paths);
        dropped = std::chrono::steady_clock::now();
        BMessenger(app.mainWindow).SendMessage(&drop);
        app_testing::CloseWindow(app);
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - dropped;
    if (!created) {
        std::fprintf(stderr, "kadrimo_drop_timing: no bank in %s\n", folder.c_str());
        return 1;
    }
    std::fprintf(stderr, "%.6f\n", took.count());
    return 0;
}
