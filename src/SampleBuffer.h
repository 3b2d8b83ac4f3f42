// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer an import decodes a sample into: zeroed, and for a large sound its own mapping, so
// that the part the sound will fill can be faulted in with one call instead of page by page.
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
    // The bytes from offset on are about to be written: a mapped buffer has them faulted in at
    // once, which costs the kernel less than a fault on every page. Advice only: where the
    // kernel cannot, they come in as they are written.
    void Prefault(size_t offset, size_t bytes);
    void Reset();

    uint8* Data() const { return data_; }
    bool Mapped() const { return mapped_ != nullptr; }

private:
    uint8* data_ = nullptr;
    void* mapped_ = nullptr; // the whole mapping, when the buffer is one
    size_t mappedBytes_ = 0;
};
