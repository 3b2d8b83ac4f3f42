// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP during a piece of work: the work's own clean-up runs, then the
// program ends by the same signal, as it would have without the clean-up; once the work is
// past undoing, the signal is let go and the work finishes.
#pragma once

#include <functional>

#include <SignalWatch.h>

namespace qorbank {

class InterruptionGuard {
public:
    // Takes the three signals from here on (see SignalWatch: construct it before any other
    // thread exists). cleanUp runs on the watch's thread, an ordinary one, so it may take locks
    // and call anything; it answers whether the program is to end by the signal now, false
    // when the work can no longer be undone (a new bank that has taken its name) and is
    // better finished.
    explicit InterruptionGuard(std::function<bool()> cleanUp);
    // From then on the signals act as they did before.
    ~InterruptionGuard() = default;
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;

private:
    std::function<bool()> cleanUp_;
    SignalWatch watch_; // last: stopped before cleanUp_ goes
};

} // namespace qorbank
