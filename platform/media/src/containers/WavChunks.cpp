// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavChunks.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace media_private {

namespace {

// A file of countless tiny chunks before its data costs no more than this many reads.
constexpr int kMostChunks = 1000;
// The sizes that ffmpeg and sox write into a data chunk whose length they do not know.
constexpr int64 kStandInOfFfmpeg = 0xffffffff;
constexpr int64 kStandInOfSox = 0x7ffff000;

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

WavStatement StatedInWav(const InputFile& file) {
    WavStatement stated;
    uint8 header[12];
    if (!ReadAt(file.Descriptor(), 0, header, sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return stated;
    }
    int64 offset = sizeof header;
    for (int chunk = 0; chunk < kMostChunks; ++chunk) {
        uint8 chunkHeader[12]; // its name, its size and the first four bytes of its content
        if (!ReadAt(file.Descriptor(), offset, chunkHeader, 8)) {
            return stated;
        }
        const int64 size = Little32(chunkHeader + 4);
        if (std::memcmp(chunkHeader, "data", 4) == 0) {
            // A writer into a pipe cannot go back to state the size: it leaves a stand-in.
            if (size != 0 && size != kStandInOfFfmpeg && size != kStandInOfSox) {
                stated.dataBytes = size;
            }
            return stated;
        }
        if (std::memcmp(chunkHeader, "fact", 4) == 0 && size >= 4 &&
            ReadAt(file.Descriptor(), offset + 8, chunkHeader + 8, 4)) {
            stated.factFrames = Little32(chunkHeader + 8);
        }
        offset += 8 + size + (size & 1); // chunks start on even offsets
    }
    return stated;
}

} // namespace media_private
