// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP) turned into calls on an
// ordinary thread, where a program may take locks, post messages and write files, none of which
// is safe in a signal handler.
#pragma once

#include <functional>
#include <thread>

#include <csignal>

class SignalWatch {
public:
    // Blocks the three signals in the calling thread, and so in every thread it starts from then
    // on, and calls onSignal(signal) on a thread of its own for each that arrives. A signal the
    // program was started to ignore (nohup ignores SIGHUP) stays ignored, and one the calling
    // thread already blocks is left to whoever blocked it. Construct it before the threads that
    // must not take the signals exist. Where no thread can be made, it watches nothing
    // (Watching says so) and the signals act as they did.
    explicit SignalWatch(std::function<void(int signal)> onSignal);
    // Stops at once, without waiting for a signal, then unblocks what the constructor blocked: a
    // signal that arrives from then on acts as it did before.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Whether any of the three is watched here.
    bool Watching() const;

    // Ends the process by signal with its default action, as if it had never been caught, so
    // that the parent (a shell) sees what ended it.
    [[noreturn]] static void EndBy(int signal);
    // Lets signal act now as the process has it set, its handler or its default action, on the
    // calling thread (for a watch's function that has no use for it), then blocks it again if
    // it was blocked.
    static void ActAsSet(int signal);

private:
    void Wait();

    std::function<void(int)> onSignal_;
    sigset_t watched_{};
    bool watching_ = false;
    std::thread waiter_;
};
