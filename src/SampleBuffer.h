// SPDX-License-Identifier: GPL-3.0-or-later
// The memory that holds one sample's sound while it is imported.
#pragma once

#include <cstddef>

#include <SupportDefs.h>

// Zeroed memory of its own mapping, returned to the system when the buffer goes. A sound of
// minutes is hundreds of megabytes, written once from start to end: taken from the system in
// 4 KiB pages it costs one fault every 1,024 frames, so the mapping is aligned for the kernel's
// large pages and asks for them, and the part that will be written is faulted in at once.
class SampleBuffer {
public:
    SampleBuffer() = default;
    ~SampleBuffer() { Release(); }
    SampleBuffer(SampleBuffer&& other) noexcept;
    SampleBuffer& operator=(SampleBuffer&& other) noexcept;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // Makes room for capacity bytes of zeros, and faults in the first expected of them
    // (clamped to capacity), which the caller is going to write. What lies past them is only
    // taken from the system where it is touched. B_NO_MEMORY when the room cannot be mapped;
    // the buffer is empty then.
    status_t Allocate(size_t capacity, size_t expected);
    void Release();

    uint8* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }

private:
    uint8* data_ = nullptr; // the start of the mapping
    size_t capacity_ = 0;
    size_t mappingSize_ = 0; // capacity_, whole pages
};
