// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interruption.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace qorbank {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signals to watch: those not ignored since the program started (nohup ignores SIGHUP).
sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

// Ends the program by signal with its default action, as if it had not been caught.
[[noreturn]] void DieBy(int signal) {
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(signal, &deflt, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::_Exit(128 + signal); // not reached: the default action of these signals is to end
}

} // namespace

InterruptionGuard::InterruptionGuard(std::function<void()> cleanUp) : cleanUp_(std::move(cleanUp)) {
    const sigset_t watched = Watched();
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    waiter_ = std::thread([this] { Wait(); });
}

InterruptionGuard::~InterruptionGuard() {
    stop_ = true;
    waiter_.join();
    const sigset_t watched = Watched();
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}

void InterruptionGuard::Wait() {
    const sigset_t watched = Watched();
    // A short wait in a loop, so that the destructor can stop it without a signal of its own.
    constexpr timespec kTurn{0, 50'000'000};
    while (true) {
        const int signal = sigtimedwait(&watched, nullptr, &kTurn);
        if (signal > 0) {
            cleanUp_();
            DieBy(signal);
        }
        if (stop_) {
            return;
        }
    }
}

} // namespace qorbank
