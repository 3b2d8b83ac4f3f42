// SPDX-License-Identifier: GPL-3.0-or-later
// The sample buffer: zeroed at every size, a large one a mapping of its own whose start can be
// faulted in ahead of the decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "SampleBuffer.h"
#include "TestSupport.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Whether the page holding address is in memory.
bool Resident(const uint8* address) {
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(address) / page * page;
    unsigned char in = 0;
    return mincore(reinterpret_cast<void*>(at), page, &in) == 0 && (in & 1) != 0;
}

// Whether this kernel takes MADV_POPULATE_WRITE (Linux 5.14 and later).
bool KernelPopulates() {
#ifdef MADV_POPULATE_WRITE
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    const bool taken = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return taken;
#else
    return false;
#endif
}

TEST(SampleBuffer, ZeroedAtEverySizeLargeOnesMappedOfTheirOwn) {
    struct Case {
        size_t bytes;
        bool mapped;
    };
    const Case cases[] = {
        {0, false},         {1, false},       {4096, false},         {128 * 1024 - 1, false},
        {128 * 1024, true}, {8 * kMiB, true}, {100 * kMiB + 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SampleBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(c.bytes));
        ASSERT_NE(buffer.Data(), nullptr);
        // Under AddressSanitizer every buffer comes from its allocator, to be checked.
        EXPECT_EQ(buffer.Mapped(), c.mapped && !testing_support::kAddressSanitized);
        const size_t size = c.bytes > 0 ? c.bytes : 1;
        for (size_t at = 0; at < size; at += 64 * 1024) {
            ASSERT_EQ(buffer.Data()[at], 0) << at;
        }
        EXPECT_EQ(buffer.Data()[size - 1], 0);
        buffer.Data()[size - 1] = 1; // the last byte is the buffer's
        buffer.Reset();
        EXPECT_EQ(buffer.Data(), nullptr);
    }
}

// What the sound will fill is in memory before the decoder writes it, still zero; the rest of
// the buffer is not touched.
TEST(SampleBuffer, PrefaultBringsInTheStartOnly) {
    if (testing_support::kAddressSanitized) {
        GTEST_SKIP() << "under AddressSanitizer the buffer is its allocator's, not a mapping";
    }
    if (!KernelPopulates()) {
        GTEST_SKIP() << "this kernel does not populate mappings on advice";
    }
    SampleBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16 * kMiB));
    ASSERT_TRUE(buffer.Mapped());
    buffer.Prefault(0, 3 * kMiB + 5);
    for (size_t at = 0; at < 3 * kMiB + 5; at += 4096) {
        ASSERT_TRUE(Resident(buffer.Data() + at)) << at;
    }
    EXPECT_FALSE(Resident(buffer.Data() + 8 * kMiB));
    // From the page that holds the offset, and never past the buffer's end.
    buffer.Prefault(10 * kMiB + 100, 64 * kMiB);
    EXPECT_TRUE(Resident(buffer.Data() + 10 * kMiB));
    EXPECT_TRUE(Resident(buffer.Data() + 16 * kMiB - 1));
    EXPECT_FALSE(Resident(buffer.Data() + 10 * kMiB - 1));
    for (size_t at = 0; at < 16 * kMiB; at += 512) {
        ASSERT_EQ(buffer.Data()[at], 0) << at;
    }
    buffer.Prefault(16 * kMiB, 4096); // past the end: nothing
}

TEST(SampleBuffer, AllocatingAgainGivesZerosAgain) {
    SampleBuffer buffer;
    for (size_t bytes : {16 * kMiB, size_t(1000), 16 * kMiB}) {
        ASSERT_TRUE(buffer.Allocate(bytes));
        EXPECT_EQ(buffer.Data()[bytes / 2], 0);
        buffer.Data()[bytes / 2] = 0x7f;
    }
}

TEST(SampleBuffer, ASizeNoMappingCanHoldIsRefused) {
    SampleBuffer buffer;
    EXPECT_FALSE(buffer.Allocate(SIZE_MAX - 4096));
    EXPECT_EQ(buffer.Data(), nullptr);
}

} // namespace
