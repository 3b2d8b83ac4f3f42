// SPDX-License-Identifier: GPL-3.0-or-later
#include "RangeThreads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

#include "DecodeAheadState.h"

namespace media_private {

namespace {

std::atomic<int> gMostThreads{-1}; // negative: the default
std::atomic<int> gThreadsInUse{0};

} // namespace

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int ReserveRangeThreads() {
    // Each thread reserves address space of its own (its stack, an arena of the allocator):
    // under a limit of it, the process's room goes to the sound instead. libvorbis does not
    // survive an allocation that fails.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        return 0;
    }
    const int chosen = gMostThreads.load();
    int wanted = chosen;
    int allowance = chosen;
    if (chosen < 0) {
        int busy = 1; // the caller
        if (const std::shared_ptr<DecodeAheadState> ahead = CurrentDecodeAhead()) {
            busy = std::max(busy, ahead->BusyWorkers()); // the caller may be one of them
        }
        allowance = UsableCores();
        wanted = std::min(kMostRangeThreadsPerStream, allowance - busy);
    }
    int inUse = gThreadsInUse.load();
    for (;;) {
        const int threads = std::min(wanted, allowance - inUse);
        if (threads < 2) {
            return 0;
        }
        if (gThreadsInUse.compare_exchange_weak(inUse, inUse + threads)) {
            return threads;
        }
    }
}

void ReleaseRangeThreads(int threads) {
    gThreadsInUse -= threads;
}

void SetMostRangeThreads(int threads) {
    gMostThreads = threads;
}

} // namespace media_private
