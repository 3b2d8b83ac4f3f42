// SPDX-License-Identifier: GPL-3.0-or-later
// Whole writes: the loop behind BFile::Write and WriteAt against a device that takes a little at
// a time, is interrupted or fills up; and BFile itself on a real file that a file-size limit
// cuts short in the middle of a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "Entry.h"
#include "File.h"
#include "TestSupport.h"
#include "WholeWrite.h"

namespace {

using storage_private::WriteWhole;

// How a fake device behaves: it takes at most `each` bytes a call; every `interruptEvery`-th
// call is interrupted before it takes any; once `room` bytes are stored every call fails with
// `fullError`, or takes nothing when that is 0.
struct Shape {
    size_t each;
    int interruptEvery;
    size_t room;
    int fullError;
};

class FakeDevice {
public:
    explicit FakeDevice(const Shape& shape) : shape_(shape) {}

    ssize_t operator()(const char* bytes, size_t count, size_t done) {
        ++calls;
        offsetsRight = offsetsRight && done == stored.size();
        if (shape_.interruptEvery > 0 && calls % shape_.interruptEvery == 0) {
            errno = EINTR;
            return -1;
        }
        if (stored.size() >= shape_.room) {
            if (shape_.fullError == 0) {
                return 0;
            }
            errno = shape_.fullError;
            return -1;
        }
        largestCall = std::max(largestCall, count);
        const size_t taken = std::min({count, shape_.each, shape_.room - stored.size()});
        stored.append(bytes, taken);
        return ssize_t(taken);
    }

    std::string stored;
    int calls = 0;
    bool offsetsRight = true; // every call was told how much had already gone
    size_t largestCall = 0;   // the most bytes one call was handed

private:
    Shape shape_;
};

struct WholeCase {
    const char* label;
    Shape device;
    ssize_t expected; // the answer of WriteWhole
    size_t stored;    // bytes the device holds afterwards, the first of the buffer
};

TEST(WholeWrite, ShortAndInterruptedWritesAreRetried_AFullDeviceIsAnError) {
    std::string buffer(1000, '\0');
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = char('a' + i % 26);
    }
    const WholeCase cases[] = {
        {"all at once", {SIZE_MAX, 0, SIZE_MAX, ENOSPC}, 1000, 1000},
        {"one byte a call", {1, 0, SIZE_MAX, ENOSPC}, 1000, 1000},
        {"seven bytes a call, every other call interrupted", {7, 2, SIZE_MAX, ENOSPC}, 1000, 1000},
        {"full after 300 bytes", {64, 0, 300, ENOSPC}, B_DEVICE_FULL, 300},
        {"an I/O error after 100 bytes", {64, 0, 100, EIO}, B_IO_ERROR, 100},
        {"takes nothing after 500 bytes", {100, 0, 500, 0}, B_IO_ERROR, 500},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDevice device(c.device);
        const ssize_t answer = WriteWhole(buffer.data(), buffer.size(),
                                          [&](const char* bytes, size_t count, size_t done) {
                                              return device(bytes, count, done);
                                          });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(device.stored, buffer.substr(0, c.stored)) << "the bytes went in order, once";
        EXPECT_TRUE(device.offsetsRight);
    }
}

// A sample's data of several MiB goes to the kernel in pieces of at most kLargestWrite bytes,
// whole pieces but for the last; a device that takes less than a piece still gets the rest.
TEST(WholeWrite, ALargeWriteGoesInPiecesOfAtMostTheLargest) {
    constexpr size_t kPiece = storage_private::kLargestWrite;
    std::string buffer(3 * kPiece + 5, '\0');
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = char(i * 7 + i / 251);
    }
    struct Case {
        const char* label;
        size_t each;
        int calls;
    };
    const Case cases[] = {{"takes all it is handed", SIZE_MAX, 4},
                          {"takes 700 KiB a call", 700 * 1024, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDevice device({c.each, 0, SIZE_MAX, ENOSPC});
        const ssize_t answer = WriteWhole(buffer.data(), buffer.size(),
                                          [&](const char* bytes, size_t count, size_t done) {
                                              return device(bytes, count, done);
                                          });
        EXPECT_EQ(answer, ssize_t(buffer.size()));
        EXPECT_EQ(device.largestCall, kPiece);
        EXPECT_EQ(device.calls, c.calls);
        EXPECT_TRUE(device.stored == buffer) << "the bytes went in order, once";
        EXPECT_TRUE(device.offsetsRight);
    }
}

TEST(WholeWrite, NothingToWriteCallsNothing_NoBufferIsRefused) {
    FakeDevice device({SIZE_MAX, 0, SIZE_MAX, ENOSPC});
    auto write = [&](const char* bytes, size_t count, size_t done) {
        return device(bytes, count, done);
    };
    EXPECT_EQ(WriteWhole("x", 0, write), 0);
    EXPECT_EQ(WriteWhole(nullptr, 0, write), 0);
    EXPECT_EQ(WriteWhole(nullptr, 5, write), B_BAD_VALUE);
    EXPECT_EQ(device.calls, 0);
}

// A write that crosses the file-size limit stores up to the limit and says so; the retry of
// the rest is refused, so the file reports the failure, not a short count. For WriteAt the retry
// goes on at the position after what was stored, where the limit refuses it too.
TEST(WholeWrite, AFileCutShortByItsSizeLimitReportsTheFailure) {
    testing_support::TempDir dir;
    const std::string bytes(8192, 'x');
    struct Case {
        const char* label;
        bool at; // WriteAt, from position 0
    };
    for (const Case c : {Case{"Write", false}, Case{"WriteAt", true}}) {
        SCOPED_TRACE(c.label);
        const auto path = dir / (std::string(c.label) + ".bin");
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        BFile file(&ref, B_READ_WRITE | B_CREATE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        ssize_t answer = 0;
        {
            // Without SIGXFSZ ignored the limit would end the process instead.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            testing_support::FileSizeLimit limit(4096);
            answer = c.at ? file.WriteAt(0, bytes.data(), bytes.size())
                          : file.Write(bytes.data(), bytes.size());
            std::signal(SIGXFSZ, previous);
        }
        EXPECT_EQ(answer, B_FILE_TOO_LARGE);
        EXPECT_EQ(testing_support::ReadBytes(path).size(), 4096u);
    }
}

} // namespace
