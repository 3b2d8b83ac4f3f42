// SPDX-License-Identifier: GPL-3.0-or-later
// The application: a looper whose loop runs on the thread that calls Run (the main thread),
// together with the display's event loop.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AppDefs.h"
#include "Looper.h"
#include "Messenger.h"
#include "SignalWatch.h"

class BApplication : public BLooper {
public:
    // One application at a time. The signature is a MIME type such as
    // "application/x-vnd.Maker-Name". Opens the display; ignores SIGXFSZ, so that a write
    // beyond a file-size limit fails with an error instead of ending the process.
    //
    // SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a logout) become the application's quit
    // request, B_QUIT_REQUESTED, as if the user had quit, while Run runs; once the application
    // is destroyed the process ends by that signal. Outside Run they act as the program has
    // them set. Construct it before other threads exist; a signal the program ignores, or
    // already blocks to wait for it itself, is left alone. When the display goes
    // away under the running loop, the quit request is answered on the spot (every window is
    // asked and quit), and the process ends with status 1.
    explicit BApplication(const char* signature);
    // Quits every looper still running and closes the display.
    ~BApplication() override;

    // Runs the message loop on the calling thread until the application quits.
    thread_id Run() override;
    // Ends the loop; Run returns. The object is not deleted (main owns it).
    void Quit() override;
    // Asks every other running looper (each window) to quit, under its lock: true when all
    // agreed and were quit.
    bool QuitRequested() override;

    const char* Signature() const;
    int32 CountLoopers() const; // running loopers other than the application

private:
    void QuitBySignal(int signal);
    void QuitForLostDisplay();

    std::string signature_;
    std::atomic<int> quitSignal_{0}; // the signal that asked to quit, once one has
    std::unique_ptr<SignalWatch> signals_;
};

// The running application and a messenger to it; null and invalid while there is none.
extern BApplication* be_app;
extern BMessenger be_app_messenger;
