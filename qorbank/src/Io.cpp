// SPDX-License-Identifier: GPL-3.0-or-later
#include "Io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace qorbank {

namespace {

constexpr std::uint64_t kAtPosition = ~std::uint64_t(0);

// One loop for every transfer: call moves up to size bytes at offset (or at the position) and
// answers the count, 0 for the end of the file, or -1 with errno.
template <typename Byte, typename Call>
bool Whole(Byte* data, std::size_t size, std::uint64_t offset, std::string& error,
           std::string_view shorter, Call call) {
    while (size > 0) {
        const ssize_t done = call(data, size, offset);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (done == 0) {
            error = std::string(shorter);
            return false;
        }
        data += done;
        size -= std::size_t(done);
        offset += offset == kAtPosition ? 0 : std::uint64_t(done);
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size, std::string& error) {
    return Whole(static_cast<const char*>(data), size, kAtPosition, error,
                 "the file took no more bytes",
                 [fd](const char* bytes, std::size_t count, std::uint64_t) {
                     return ::write(fd, bytes, count);
                 });
}

bool WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
                std::string& error) {
    return Whole(static_cast<const char*>(data), size, offset, error, "the file took no more bytes",
                 [fd](const char* bytes, std::size_t count, std::uint64_t at) {
                     return ::pwrite(fd, bytes, count, off_t(at));
                 });
}

bool ReadAllAt(int fd, std::uint64_t offset, void* data, std::size_t size, std::string& error,
               std::string_view shorter) {
    return Whole(static_cast<char*>(data), size, offset, error, shorter,
                 [fd](char* bytes, std::size_t count, std::uint64_t at) {
                     return ::pread(fd, bytes, count, off_t(at));
                 });
}

// Copies length bytes at offset of from to the end of to.
bool CopyRange(int from, std::uint64_t offset, std::uint64_t length, int to, std::string& error) {
    // In the kernel first: no pass through user memory, and reflinks where the file system
    // shares blocks.
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (length > 0) {
        if (kernelCopy) {
            auto in = off64_t(offset);
            const ssize_t done = ::copy_file_range(from, &in, to, nullptr, length, 0);
            if (done > 0) {
                offset += std::uint64_t(done);
                length -= std::uint64_t(done);
                continue;
            }
            if (done == 0) {
                error = "the file became shorter while it was read";
                return false;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                error = std::strerror(errno);
                return false;
            }
            kernelCopy = false; // not between these files: copy through a buffer
            buffer.resize(1 << 20);
        }
        const auto chunk = std::size_t(std::min<std::uint64_t>(buffer.size(), length));
        if (!ReadAllAt(from, offset, buffer.data(), chunk, error,
                       "the file became shorter while it was read") ||
            !WriteAll(to, buffer.data(), chunk, error)) {
            return false;
        }
        offset += chunk;
        length -= chunk;
    }
    return true;
}

} // namespace qorbank
