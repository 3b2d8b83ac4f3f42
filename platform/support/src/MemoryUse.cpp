// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryUse.h"

#include <malloc.h>

namespace {

// glibc's own starting threshold.
constexpr int kMapFrom = 128 * 1024;

} // namespace

status_t map_large_allocations() {
#if defined(__GLIBC__)
    // A threshold that is set is never raised again; the one for giving the top of a heap back
    // then stays at its start too.
    if (mallopt(M_MMAP_THRESHOLD, kMapFrom) != 1) {
        return B_ERROR;
    }
#endif
    return B_OK;
}
