// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// The size of a transparent huge page on x86-64 and most arm64 kernels; a mapping aligned to it
// can be backed by huge pages throughout.
constexpr size_t kHugePage = size_t(2) << 20;
// Below this, calloc's own pages serve as well: a sample of a few seconds.
constexpr size_t kMapFrom = size_t(8) << 20;

// Under AddressSanitizer every buffer comes from its allocator, mapped or not: a mapping of
// our own would escape its checks of the bounds and its limits on allocation size and memory.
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

bool SampleBuffer::Allocate(size_t bytes) {
    Reset();
    if (bytes == 0) {
        bytes = 1;
    }
    // No object may be larger than the address difference can express.
    if (bytes > size_t(PTRDIFF_MAX)) {
        return false;
    }
    if (bytes < kMapFrom || !kOwnMappings) {
        data_ = static_cast<uint8*>(std::calloc(bytes, 1));
        return data_ != nullptr;
    }
    // One huge page more than asked, so that an aligned start can be picked inside; anonymous
    // memory comes zeroed.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < bytes || rounded + kHugePage < rounded) {
        return false;
    }
    mappedBytes_ = rounded + kHugePage;
    void* mapping =
        mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        mappedBytes_ = 0;
        return false;
    }
    mapped_ = mapping;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    data_ = reinterpret_cast<uint8*>(aligned);
    // Advice only: where the kernel keeps no huge pages, the buffer is faulted in as before.
    madvise(data_, rounded, MADV_HUGEPAGE);
    return true;
}

void SampleBuffer::Reset() {
    if (mapped_ != nullptr) {
        munmap(mapped_, mappedBytes_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    mapped_ = nullptr;
    mappedBytes_ = 0;
}
