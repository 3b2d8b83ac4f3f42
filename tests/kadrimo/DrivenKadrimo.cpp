// SPDX-License-Identifier: GPL-3.0-or-later
// Kadrimo as main runs it, with a person's first moves made on the display from a thread of
// its own, so that a test can act on a real process that has its bank open:
//   driven-kadrimo FOLDER NAME SOUND  saves NAME in FOLDER, drops SOUND, waits for the count
//   driven-kadrimo                    only waits for the save panel
// Then it writes "ready" on standard error and carries on as Kadrimo does until it ends.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <DisplayReadback.h>

#include "AppHarness.h"
#include "TheApp.h"

namespace {

bool Drive(int argc, char** argv) {
    using namespace app_testing;
    if (!WaitFor([] { return ShownWindow().has_value() && SaveDialogShowing(); })) {
        return false;
    }
    if (argc == 4) {
        const std::string name = argv[2];
        if (!display::readback::AcceptSaveDialog(argv[1], name) ||
            !WaitFor([&] { return ShownWindow() && ShownWindow()->title == name; }) ||
            !display::readback::DropFiles(name, {argv[3]}) ||
            !WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   1"; })) {
            return false;
        }
    }
    std::fputs("ready\n", stderr);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 4) {
        std::fputs("usage: driven-kadrimo [FOLDER NAME SOUND]\n", stderr);
        return 2;
    }
    auto app = std::make_unique<TheApp>(kSignature);
    std::thread person([&] {
        if (!Drive(argc, argv)) {
            std::fputs("driving the display failed\n", stderr);
        }
    });
    person.detach(); // it ends with the process, which a signal may end from the destructor
    app->Run();
    app.reset();
    return 0;
}
