// SPDX-License-Identifier: GPL-3.0-or-later
// The threads that long streams are decoded on in ranges, counted against one allowance for the
// whole process, whatever the codec.
#pragma once

namespace media_private {

// Threads one stream is decoded on at most: past four, the caller's copying and writing of the
// sound is what takes the time.
constexpr int kMostRangeThreadsPerStream = 4;

// Threads a stream may have: a core for each, beside the caller's and those of the files being
// decoded ahead, within the allowance for all streams together; 0 where fewer than two could be
// had, or the process runs under a limit of address space. What it returns is counted until
// handed back with ReleaseRangeThreads.
int ReserveRangeThreads();
// Cores this process may run on.
int UsableCores();
void ReleaseRangeThreads(int threads);
// This many threads for a stream, and at most for all streams together, whatever the cores;
// 0 keeps every stream serial, negative restores the choice by the cores (for tests).
void SetMostRangeThreads(int threads);

} // namespace media_private
