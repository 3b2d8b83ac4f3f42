// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// From where glibc itself starts to map (before it raises that threshold): below it, calloc's
// own pages serve as well. Above it, calloc of memory its heap kept from an earlier sample
// zeroes all of it, the headroom the sound never reaches included, and the heap keeps it.
constexpr size_t kMapFrom = size_t(128) << 10;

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
    // Anonymous memory comes zeroed. No huge pages are asked for: the first touch of 100 MiB
    // in them was measured at 3 to 4 times as long as with 4 KiB pages, nearly all of it the
    // kernel clearing each new 2 MiB page.
    void* mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    mapped_ = mapping;
    mappedBytes_ = bytes;
    data_ = static_cast<uint8*>(mapping);
    return true;
}

void SampleBuffer::Prefault(size_t offset, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (mapped_ == nullptr || offset >= mappedBytes_ || bytes == 0) {
        return;
    }
    // From the page that holds offset; an older kernel refuses the advice, and that is all.
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const size_t from = offset / page * page;
    const size_t end = offset + std::min(bytes, mappedBytes_ - offset);
    madvise(static_cast<uint8*>(mapped_) + from, end - from, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)bytes;
#endif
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
