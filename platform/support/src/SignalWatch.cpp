// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalWatch.h"

#include <cstdlib>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signals to take: not ignored since the program started, not blocked by someone else.
sigset_t ToWatch() {
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            sigismember(&blocked, signal) == 0) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

int FirstOf(const sigset_t& set) {
    for (int signal : kSignals) {
        if (sigismember(&set, signal) == 1) {
            return signal;
        }
    }
    return 0;
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)), watched_(ToWatch()), watching_(FirstOf(watched_) != 0) {
    if (!watching_) {
        return;
    }
    pthread_sigmask(SIG_BLOCK, &watched_, nullptr);
    try {
        waiter_ = std::thread([this] { Wait(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the program goes on without the watch, and
        // the signals act as they did before.
        pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
        watching_ = false;
    }
}

SignalWatch::~SignalWatch() {
    if (!watching_) {
        return;
    }
    // The waiter is woken by one of its own signals, queued to its thread alone and marked with
    // this object's address, which no signal from outside carries. A file descriptor would do
    // as well, but a program may run with very few of them.
    union sigval mark {};
    mark.sival_ptr = this;
    if (pthread_sigqueue(waiter_.native_handle(), FirstOf(watched_), mark) == 0) {
        waiter_.join();
    } else {
        waiter_.detach(); // cannot happen for a live thread; never block the program's end on it
    }
    pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
}

bool SignalWatch::Watching() const {
    return watching_;
}

void SignalWatch::Wait() {
    while (true) {
        siginfo_t info{};
        const int signal = sigwaitinfo(&watched_, &info);
        if (signal <= 0) {
            continue; // EINTR
        }
        if (info.si_code == SI_QUEUE && info.si_pid == getpid() &&
            info.si_value.sival_ptr == this) {
            return;
        }
        onSignal_(signal);
    }
}

void SignalWatch::EndBy(int signal) {
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(signal, &deflt, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::_Exit(128 + signal); // not reached: the default action of these signals ends the process
}

void SignalWatch::ActAsSet(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before;
    pthread_sigmask(SIG_UNBLOCK, &only, &before);
    // Unblocked in this thread, a signal raised here is delivered before raise returns.
    raise(signal);
    if (sigismember(&before, signal) == 1) {
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
    }
}
