// SPDX-License-Identifier: GPL-3.0-or-later
// How the process's allocator treats large buffers.
#pragma once

#include "SupportDefs.h"

// Makes every allocation of 128 KiB or more a mapping of its own, unmapped when it is freed.
// glibc starts so, but after the first such buffer is freed it raises that threshold to the
// buffer's size and serves later ones from its heaps, one heap a thread: freed pages stay
// there, and calloc zeroes the whole of a buffer by hand, pages that are never written
// included. A run that decodes file after file, on several threads, then holds many times the
// sound it needs at once. Call it first in main, before any thread starts.
status_t map_large_allocations();
