// SPDX-License-Identifier: GPL-3.0-or-later
// A process under a limit of address space (ulimit -v, prlimit --as, a memory-limited session)
// counts every reservation against it, used or not. glibc's allocator reserves 64 MiB for the
// own arena of each thread that allocates, so a few decoding threads alone would take much of
// a limit that the sounds themselves need.
#pragma once

// Under such a limit, has every thread allocate from the allocator's main arena; without one
// it changes nothing. Call it first in main, before any thread starts.
void fit_allocator_to_address_space();
