// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP during a piece of work: the work's own clean-up runs, then the
// program ends by the same signal, as it would have without the clean-up.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace qorbank {

class InterruptionGuard {
public:
    // Blocks the three signals in the calling thread, and so in every thread it starts later,
    // and waits for them on a thread of its own; a signal the program was started to ignore
    // stays ignored. Construct it before any other thread exists. cleanUp runs on that thread,
    // an ordinary one, so it may take locks and call anything.
    explicit InterruptionGuard(std::function<void()> cleanUp);
    // Stops waiting and unblocks the signals: from then on they act as they did before.
    ~InterruptionGuard();
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;

private:
    void Wait();

    std::function<void()> cleanUp_;
    std::atomic<bool> stop_{false};
    std::thread waiter_;
};

} // namespace qorbank
