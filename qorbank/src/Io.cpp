// SPDX-License-Identifier: GPL-3.0-or-later
#include "Io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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

} // namespace qorbank
