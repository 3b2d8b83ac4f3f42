// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressSpace.h"

#include <malloc.h>
#include <sys/resource.h>

void fit_allocator_to_address_space() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // The main one alone: a second arena's heaps keep their reservations after what they
        // held is freed, which left a 850 MB process, its decoding ahead stopped, without
        // room for one ten-minute sample. Large blocks are mappings of their own either way.
        mallopt(M_ARENA_MAX, 1);
    }
}
