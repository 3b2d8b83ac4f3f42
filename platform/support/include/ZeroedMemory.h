// SPDX-License-Identifier: GPL-3.0-or-later
// Zeroed memory for a sound, in a mapping of its own: its pages come in as they are written, or
// ahead of that when asked, and all of it goes back to the kernel when it is released, where an
// allocator's heap would keep it. Under AddressSanitizer it comes from the allocator instead, so
// that the sanitizer checks its bounds and its limits on size and memory.
#pragma once

#include <cstddef>

#include "SupportDefs.h"

class ZeroedMemory {
public:
    ZeroedMemory() = default;
    ~ZeroedMemory() { Release(); }
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    // bytes of zeros, in place of what was held; false when bytes is 0, larger than any object
    // may be, or cannot be had, and then nothing is held.
    bool Allocate(size_t bytes);
    // The bytes from offset on are about to be written: a mapping has them faulted in at once,
    // which costs the kernel less than a fault on every page. Advice only: where the kernel
    // cannot, they come in as they are written.
    void Prefault(size_t offset, size_t bytes);
    void Release();

    uint8* Data() const { return data_; }
    bool Mapped() const { return mapped_; }

private:
    uint8* data_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};
