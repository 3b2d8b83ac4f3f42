// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer an import decodes a sample into: zeroed, and for a large sound memory of its own
// (ZeroedMemory), so that the part the sound will fill can be faulted in with one call instead
// of page by page.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include <SupportDefs.h>
#include <ZeroedMemory.h>

class SampleBuffer {
public:
    // bytes of zeros (at least one byte); false when the memory cannot be had, the buffer then
    // empty. Pages never written are never touched, as with calloc.
    bool Allocate(size_t bytes);
    // The bytes from offset on are about to be written; see ZeroedMemory::Prefault.
    void Prefault(size_t offset, size_t bytes) { large_.Prefault(offset, bytes); }
    void Reset();

    uint8* Data() const { return small_ != nullptr ? small_.get() : large_.Data(); }
    bool Mapped() const { return large_.Mapped(); }

private:
    struct Free {
        void operator()(uint8* data) const { std::free(data); }
    };

    std::unique_ptr<uint8, Free> small_; // a sound of a few seconds, from calloc
    ZeroedMemory large_;                 // any longer one
};
