// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "SampleBuffer.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

size_t PageSize() {
    return size_t(sysconf(_SC_PAGE_SIZE));
}

// How many of the pages of [data, data + size) are resident.
size_t ResidentPages(const uint8* data, size_t size) {
    const size_t pages = (size + PageSize() - 1) / PageSize();
    std::vector<unsigned char> state(pages);
    EXPECT_EQ(mincore(const_cast<uint8*>(data), size, state.data()), 0);
    size_t resident = 0;
    for (unsigned char page : state) {
        resident += page & 1;
    }
    return resident;
}

bool AllZero(const uint8* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

struct AllocationCase {
    const char* name;
    size_t capacity;
    size_t expected;
    bool largeAligned; // the start lies on a 2 MiB boundary
};

void PrintTo(const AllocationCase& row, std::ostream* out) {
    *out << row.name;
}

class Allocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(Allocation, ZeroedWritableAndFaultedInAsFarAsExpected) {
    const AllocationCase& c = GetParam();
    SampleBuffer buffer;
    ASSERT_EQ(buffer.Allocate(c.capacity, c.expected), B_OK);
    ASSERT_NE(buffer.Data(), nullptr); // even for an empty sound
    EXPECT_EQ(buffer.Capacity(), c.capacity);
    if (c.largeAligned) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % (2 * kMiB), 0u);
    }
    const size_t expected = std::min(c.expected, c.capacity);
    const size_t expectedPages = (expected + PageSize() - 1) / PageSize();
    if (c.capacity > 0) {
        // The expected part is in memory before anything is written to it.
        EXPECT_GE(ResidentPages(buffer.Data(), c.capacity), expectedPages);
    }
    EXPECT_TRUE(AllZero(buffer.Data(), c.capacity));
    // Every byte is the caller's to write, up to the last.
    for (size_t at : {size_t(0), c.capacity / 2, c.capacity - 1}) {
        if (at < c.capacity) {
            buffer.Data()[at] = uint8(at % 251 + 1);
            EXPECT_EQ(buffer.Data()[at], uint8(at % 251 + 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Allocation,
    testing::Values(AllocationCase{"empty", 0, 0, false}, AllocationCase{"one_byte", 1, 1, false},
                    AllocationCase{"below_a_large_page", 300000, 100000, false},
                    AllocationCase{"minutes", 96 * kMiB + 12345, 32 * kMiB + 7, true},
                    AllocationCase{"expected_beyond_capacity", 4 * kMiB, 64 * kMiB, true},
                    AllocationCase{"nothing_expected", 8 * kMiB, 0, true}),
    [](const testing::TestParamInfo<AllocationCase>& row) { return row.param.name; });

// Pages past the expected part are not taken until they are touched: a decoder's headroom
// costs no memory.
TEST(SampleBuffer, HeadroomStaysOutOfMemory) {
    SampleBuffer buffer;
    ASSERT_EQ(buffer.Allocate(64 * kMiB, 4 * kMiB), B_OK);
    const uint8* tail = buffer.Data() + 32 * kMiB;
    EXPECT_EQ(ResidentPages(tail, 32 * kMiB), 0u);
}

TEST(SampleBuffer, MovingHandsOverTheMemoryAndReleasingReturnsIt) {
    SampleBuffer first;
    ASSERT_EQ(first.Allocate(4 * kMiB, 4 * kMiB), B_OK);
    uint8* const data = first.Data();
    data[10] = 7;

    SampleBuffer second(std::move(first));
    EXPECT_EQ(first.Data(), nullptr);
    EXPECT_EQ(first.Capacity(), 0u);
    ASSERT_EQ(second.Data(), data);
    EXPECT_EQ(second.Data()[10], 7);

    SampleBuffer third;
    ASSERT_EQ(third.Allocate(1, 1), B_OK);
    third = std::move(second);
    EXPECT_EQ(third.Data(), data);

    // A new allocation starts from zeros, wherever it lies.
    ASSERT_EQ(third.Allocate(4 * kMiB, 4 * kMiB), B_OK);
    EXPECT_TRUE(AllZero(third.Data(), 4 * kMiB));

    third.Release();
    EXPECT_EQ(third.Data(), nullptr);
    // The old mapping is gone: mincore refuses an address that is not mapped.
    std::vector<unsigned char> state(1);
    EXPECT_NE(mincore(data, PageSize(), state.data()), 0);
}

TEST(SampleBuffer, RoomThatCannotExistIsRefused) {
    SampleBuffer buffer;
    EXPECT_EQ(buffer.Allocate(SIZE_MAX - 100, 0), B_NO_MEMORY);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

} // namespace
