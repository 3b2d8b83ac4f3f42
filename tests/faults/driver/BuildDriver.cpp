// SPDX-License-Identifier: GPL-3.0-or-later
// Builds one bank through the application's own objects, the way a user would: the save
// answer, one drop per file, then the window's close. Meant to run as a child of the fault
// tests, under a preload shim, a resource limit or a dropped capability, so that whatever the
// file system does to it, the parent can compare what the application said with what it left
// on disk.
//
//   faults_driver [--direct] [--count-delivered] [--patience=MS] FOLDER NAME [FILE...]
//
// --patience is how long each wait for a state of the window lasts (10 seconds unless given):
// under valgrind the window takes many times longer to show than natively.
//
// What happened goes, one line per event, to descriptor 3 (a pipe, so that a file-size limit
// on the child cannot cut it short); files are named by their position, since names may hold
// any byte:
//   open 1 | open 0           whether the bank was reported open (title and handle)
//   added I | refused I WHY   the outcome of file I
//   took I MILLISECONDS       how long its import took
//   delivered I FRAMES        --count-delivered, for a file added: the frames the decoder hands
//                             over for it, counted by a decode of the driver's own
//   closed                    the window completed the bank and the application quit
//
// By default each file is dropped as a B_SIMPLE_DATA message handled under the window's lock,
// as the window's thread does, and counted by the window; --direct takes each file through the
// drop's step for one file instead and reports AddSample's result in words.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <AppDefs.h>
#include <Messenger.h>

#include "AppHarness.h"
#include "Import.h"
#include "ImportCheck.h"

namespace {

using namespace app_testing;

constexpr int kReportFd = 3;

void Report(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(kReportFd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return; // nobody listens: the run goes on regardless
        }
        done += size_t(n);
    }
}

struct Options {
    bool direct = false;
    bool countDelivered = false;
    std::chrono::milliseconds patience{std::chrono::seconds(10)};
    std::string folder;
    std::string name;
    std::vector<std::string> files;
};

bool Parse(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--direct") == 0) {
            options.direct = true;
        } else if (std::strcmp(argv[i], "--count-delivered") == 0) {
            options.countDelivered = true;
        } else if (std::strncmp(argv[i], "--patience=", 11) == 0) {
            char* end = nullptr;
            const long long ms = std::strtoll(argv[i] + 11, &end, 10);
            if (end == argv[i] + 11 || *end != '\0' || ms <= 0) {
                return false;
            }
            options.patience = std::chrono::milliseconds(ms);
        } else {
            return false;
        }
    }
    if (argc - i < 2) {
        return false;
    }
    options.folder = argv[i++];
    options.name = argv[i++];
    options.files.assign(argv + i, argv + argc);
    return true;
}

void Build(TheApp& app, const Options& options) {
    // Each read-back of the window waits for the GUI thread only so long, and comes back empty
    // when it is busier than that; the wait asks again until its patience runs out.
    if (!WaitFor([] { return ShownWindow().has_value(); }, options.patience)) {
        Report("open 0");
        return;
    }
    // The panel shown at start-up is put away, so that a refused bank is seen bringing it back.
    WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
    WaitFor([] { return !SaveDialogShowing(); }, options.patience);

    BMessage answer = SaveAnswer(options.folder, options.name.c_str());
    be_app_messenger.SendMessage(&answer);
    const bool open = WaitFor(
        [&] {
            if (SaveDialogShowing()) {
                return true;
            }
            auto window = ShownWindow();
            return window && window->title == options.name && BankOpen(app);
        },
        options.patience);
    Report(std::string("open ") + (open && BankOpen(app) ? "1" : "0"));

    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        const std::string index = std::to_string(i);
        std::string outcome;
        const auto start = std::chrono::steady_clock::now();
        WithWindowLocked(app, [&](MainWindow& window) {
            if (options.direct) {
                entry_ref ref;
                status_t status = get_ref_for_path(path.c_str(), &ref);
                if (status == B_OK) {
                    status = window.ImportDropped(ref);
                }
                outcome = status == B_OK ? "added " + index
                                         : "refused " + index + " " + status_text(status);
                return;
            }
            const int32 before = num;
            BMessage drop = Drop({path});
            window.MessageReceived(&drop);
            outcome = num == before + 1 ? "added " + index : "refused " + index;
        });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        Report(outcome.empty() ? "refused " + index + " the window is gone" : outcome);
        Report("took " + index + " " + std::to_string(took.count()));
        if (options.countDelivered && outcome.rfind("added", 0) == 0) {
            Report("delivered " + index + " " + std::to_string(DeliveredFrames(path)));
        }
    }
    std::fflush(stdout);
    CloseWindow(app);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: faults_driver [--direct] [--count-delivered] [--patience=MS] FOLDER NAME "
            "[FILE...]\n");
        return 2;
    }
    RunApp([&](TheApp& app) { Build(app, options); });
    std::fflush(stdout);
    Report("closed");
    return 0;
}
