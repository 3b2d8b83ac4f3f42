// SPDX-License-Identifier: GPL-3.0-or-later
// The loop behind BFile::Write and WriteAt, apart from the file so that a test can hand it a
// device that takes a few bytes at a time.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <sys/types.h>

#include "Errors.h"

namespace storage_private {

// The most one call hands the kernel. A sample of minutes is written from one buffer of a
// hundred MiB or more; given to write(2) whole, Linux 6 was measured taking 8 to 10 times as
// long to copy it into the page cache as in pieces of 1 MiB (2 MiB pieces were slow again), and
// smaller pieces gain nothing more.
constexpr size_t kLargestWrite = size_t(1) << 20;

// Hands over all of size bytes through write(bytes, count, done), which transfers some of the
// count bytes at bytes (done of them already went) and answers as ::write does: short writes
// and interrupted calls are retried; a device that takes nothing is an error. Answers size, or
// the status of the call that failed. No call is handed more than kLargestWrite bytes.
template <typename WriteSome> ssize_t WriteWhole(const void* buffer, size_t size, WriteSome write) {
    if (buffer == nullptr && size > 0) {
        return B_BAD_VALUE;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    size_t written = 0;
    while (written < size) {
        const ssize_t done =
            write(bytes + written, std::min(size - written, kLargestWrite), written);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return status_from_errno(errno);
        }
        if (done == 0) {
            return B_IO_ERROR;
        }
        written += size_t(done);
    }
    return ssize_t(written);
}

} // namespace storage_private
