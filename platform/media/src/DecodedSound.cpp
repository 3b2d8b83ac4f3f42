// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodedSound.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace media_private {

namespace {

// Under AddressSanitizer the sound comes from its allocator: a mapping of our own would escape
// its checks of the bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

} // namespace

SoundBytes::~SoundBytes() {
    if (mapped_) {
        munmap(data_, bytes_);
    } else {
        delete[] data_;
    }
}

bool SoundBytes::Allocate(size_t bytes, size_t filled) {
    if (data_ != nullptr || bytes == 0 || bytes > size_t(PTRDIFF_MAX)) {
        return false;
    }
    if (!kOwnMappings) {
        data_ = new (std::nothrow) uint8[bytes]();
        bytes_ = bytes;
        return data_ != nullptr;
    }
    void* mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<uint8*>(mapping);
    bytes_ = bytes;
    mapped_ = true;
#ifdef MADV_POPULATE_WRITE
    // One call instead of a fault a page; an older kernel refuses the advice, and that is all.
    if (filled > 0) {
        madvise(mapping, std::min(filled, bytes), MADV_POPULATE_WRITE);
    }
#else
    (void)filled;
#endif
    return true;
}

} // namespace media_private
