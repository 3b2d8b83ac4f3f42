// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleBuffer.h"

namespace {

// From where glibc itself starts to map (before it raises that threshold): below it, calloc's
// own pages serve as well. Above it, calloc of memory its heap kept from an earlier sample
// zeroes all of it, the headroom the sound never reaches included, and the heap keeps it.
constexpr size_t kMapFrom = size_t(128) << 10;

} // namespace

bool SampleBuffer::Allocate(size_t bytes) {
    Reset();
    if (bytes == 0) {
        bytes = 1;
    }
    if (bytes >= kMapFrom) {
        return large_.Allocate(bytes);
    }
    small_.reset(static_cast<uint8*>(std::calloc(bytes, 1)));
    return small_ != nullptr;
}

void SampleBuffer::Reset() {
    small_.reset();
    large_.Release();
}
