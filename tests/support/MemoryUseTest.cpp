// SPDX-License-Identifier: GPL-3.0-or-later
// Large buffers keep pages of their own, given back when they are freed, however large the
// buffers freed before them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "MemoryUse.h"
#include "TestSupport.h"

namespace {

void* volatile gKept; // keeps the compiler from leaving out an allocation and its free

size_t Mapped() {
    return mallinfo2().hblkhd;
}

TEST(MemoryUse, LargeBuffersAreMappedAfterALargerOneIsFreed) {
    if (testing_support::kSanitized) {
        GTEST_SKIP() << "a sanitizer's allocator stands in for glibc's";
    }
    ASSERT_EQ(map_large_allocations(), B_OK);
    constexpr size_t kMiB = size_t(1) << 20;
    // Freed, a mapping this large would otherwise move glibc's threshold past the next ones.
    gKept = std::malloc(16 * kMiB);
    ASSERT_NE(gKept, nullptr);
    std::memset(gKept, 1, 16 * kMiB);
    std::free(gKept);
    for (const size_t bytes : {kMiB / 4, 2 * kMiB, 8 * kMiB}) {
        SCOPED_TRACE(bytes);
        const size_t before = Mapped();
        gKept = std::calloc(bytes, 1);
        ASSERT_NE(gKept, nullptr);
        EXPECT_GE(Mapped(), before + bytes);
        std::free(gKept);
        EXPECT_EQ(Mapped(), before);
    }
}

} // namespace
