// SPDX-License-Identifier: GPL-3.0-or-later
// The loop behind BFile::Write and WriteAt, apart from the file so that a test can hand it a
// device that takes a few bytes at a time.
#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

#include "Errors.h"

namespace storage_private {

// Hands over all of size bytes through write(bytes, count, done), which transfers some of the
// count bytes at bytes (done of them already went) and answers as ::write does: short writes
// and interrupted calls are retried; a device that takes nothing is an error. Answers size, or
// the status of the call that failed.
template <typename WriteSome> ssize_t WriteWhole(const void* buffer, size_t size, WriteSome write) {
    if (buffer == nullptr && size > 0) {
        return B_BAD_VALUE;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    size_t written = 0;
    while (written < size) {
        const ssize_t done = write(bytes + written, size - written, written);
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
