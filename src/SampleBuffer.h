// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer an import decodes a sample into: zeroed, and for a large sound mapped so that the
// kernel can back it with huge pages instead of faulting it in 4 KiB at a time.
#pragma once

#include <cstddef>

#include <SupportDefs.h>

class SampleBuffer {
public:
    SampleBuffer() = default;
    ~SampleBuffer() { Reset(); }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // bytes of zeros (at least one byte); false when the memory cannot be had, the buffer then
    // empty. Pages never written are never touched, as with calloc.
    bool Allocate(size_t bytes);
    void Reset();

    uint8* Data() const { return data_; }
    bool Mapped() const { return mapped_ != nullptr; }

private:
    uint8* data_ = nullptr;
    void* mapped_ = nullptr; // the whole mapping, when the buffer is one
    size_t mappedBytes_ = 0;
};
