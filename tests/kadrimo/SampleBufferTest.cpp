// SPDX-License-Identifier: GPL-3.0-or-later
// The sample buffer: zeroed at every size, and a large one aligned and advised for huge pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "SampleBuffer.h"
#include "TestSupport.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// The VmFlags of the mapping of /proc/self/smaps that holds address, empty if none does.
std::string FlagsOfMappingAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

bool KernelOffersHugePages() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

TEST(SampleBuffer, ZeroedAtEverySizeLargeOnesMappedForHugePages) {
    struct Case {
        size_t bytes;
        bool mapped;
    };
    const Case cases[] = {{0, false},       {1, false},
                          {4096, false},    {8 * kMiB - 1, false},
                          {8 * kMiB, true}, {100 * kMiB + 3, true}};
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
        if (buffer.Mapped()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % (2 * kMiB), 0u);
            if (KernelOffersHugePages()) {
                EXPECT_NE(FlagsOfMappingAt(buffer.Data()).find(" hg"), std::string::npos)
                    << FlagsOfMappingAt(buffer.Data());
            }
        }
        buffer.Reset();
        EXPECT_EQ(buffer.Data(), nullptr);
    }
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
