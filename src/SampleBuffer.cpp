// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// The large page of x86-64 and of arm64 with 4 KiB pages. On a machine whose large pages
// differ the alignment is merely wasted: the buffer works the same.
constexpr size_t kLargePage = size_t(2) << 20;

// Smaller buffers would not fill one large page, and the alignment would cost more address
// space than they hold.
constexpr size_t kWorthLargePages = kLargePage;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels answer EINVAL and fault as usual
#endif

size_t RoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      mappingSize_(std::exchange(other.mappingSize_, 0)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        mappingSize_ = std::exchange(other.mappingSize_, 0);
    }
    return *this;
}

void SampleBuffer::Release() {
    if (data_ != nullptr) {
        munmap(data_, mappingSize_);
    }
    data_ = nullptr;
    capacity_ = 0;
    mappingSize_ = 0;
}

status_t SampleBuffer::Allocate(size_t capacity, size_t expected) {
    Release();
    const size_t page = size_t(sysconf(_SC_PAGE_SIZE));
    // An empty sound still gets a valid address.
    const size_t wanted = RoundUp(capacity > 0 ? capacity : 1, page);
    if (wanted < capacity) {
        return B_NO_MEMORY; // the rounding wrapped
    }
    const bool large = wanted >= kWorthLargePages;
    // For large pages the mapping must hold an aligned start; what lies before and after it
    // is given back at once.
    const size_t slack = large ? kLargePage - page : 0;
    if (wanted > SIZE_MAX - slack) {
        return B_NO_MEMORY;
    }
    void* mapping =
        mmap(nullptr, wanted + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return B_NO_MEMORY;
    }
    auto* start = static_cast<uint8*>(mapping);
    auto* aligned = start;
    if (large) {
        aligned = reinterpret_cast<uint8*>(RoundUp(reinterpret_cast<uintptr_t>(start), kLargePage));
        const size_t before = size_t(aligned - start);
        if (before > 0) {
            munmap(start, before);
        }
        const size_t after = slack - before;
        if (after > 0) {
            munmap(aligned + wanted, after);
        }
    }
    data_ = aligned;
    capacity_ = capacity;
    mappingSize_ = wanted;
    const size_t populate = RoundUp(expected < capacity ? expected : capacity, page);
    // Large pages for the whole large pages of what is expected; its tail and the headroom take
    // small ones, so that no more memory is used than written. Only advice: where the kernel has
    // no large pages to give, the buffer takes small ones throughout.
    if (const size_t largePart = populate / kLargePage * kLargePage; large && largePart > 0) {
        madvise(aligned, largePart, MADV_HUGEPAGE);
    }
    if (populate > 0) {
        // Also only a way of faulting sooner: pages it could not bring in come on first touch.
        madvise(aligned, populate, MADV_POPULATE_WRITE);
    }
    return B_OK;
}
