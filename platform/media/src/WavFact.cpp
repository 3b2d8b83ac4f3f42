// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavFact.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace media_private {

namespace {

// A file of countless tiny chunks before its data costs no more than this many reads.
constexpr int kMostChunks = 1000;

bool ReadAt(int descriptor, int64 offset, uint8* out, size_t size) {
    while (size > 0) {
        const ssize_t done = pread(descriptor, out, size, off_t(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        out += done;
        size -= size_t(done);
        offset += done;
    }
    return true;
}

uint32 Little32(const uint8* bytes) {
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
           uint32(bytes[3]) << 24;
}

} // namespace

std::optional<int64> StatedWavFactFrames(const InputFile& file) {
    uint8 header[12];
    if (!ReadAt(file.Descriptor(), 0, header, sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    int64 offset = sizeof header;
    for (int chunk = 0; chunk < kMostChunks; ++chunk) {
        uint8 chunkHeader[12]; // its name, its size and the first four bytes of its content
        if (!ReadAt(file.Descriptor(), offset, chunkHeader, 8)) {
            return std::nullopt;
        }
        const int64 size = Little32(chunkHeader + 4);
        if (std::memcmp(chunkHeader, "data", 4) == 0) {
            return std::nullopt;
        }
        if (std::memcmp(chunkHeader, "fact", 4) == 0) {
            if (size < 4 || !ReadAt(file.Descriptor(), offset + 8, chunkHeader + 8, 4)) {
                return std::nullopt;
            }
            return int64(Little32(chunkHeader + 8));
        }
        offset += 8 + size + (size & 1); // chunks start on even offsets
    }
    return std::nullopt;
}

} // namespace media_private
