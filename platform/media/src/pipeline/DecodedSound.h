// SPDX-License-Identifier: GPL-3.0-or-later
// A track decoded ahead: everything the importer's reads will see, kept in memory, and the
// identity of the file it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "MediaDecoderSeam.h"
#include "MediaDefs.h"
#include "SupportDefs.h"
#include "ZeroedMemory.h"

namespace media_private {

// What tells one version of a file from another without reading it: which file it is, its
// size, and when its contents and its inode last changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64 modified = 0; // nanoseconds
    int64 changed = 0;

    static FileIdentity Of(const struct stat& info);
    bool operator==(const FileIdentity&) const = default;
};

struct DecodedSound {
    struct Read {
        int64 frames = 0; // as the decoder stored it
        media_header header;
    };

    FileIdentity identity;
    int32 tracks = 0;       // of the file
    media_format wanted;    // asked of track 0
    media_format delivered; // what it answered
    int64 frames = 0;       // CountFrames once negotiated
    bigtime_t duration = 0;
    FrameCorrections corrections;
    std::vector<Read> reads;            // every successful read, in order
    status_t end = B_LAST_BUFFER_ERROR; // the result of the read after the last
    ZeroedMemory data;                  // the frames of all reads, one after another
    int64 bytes = 0;                    // of data that the reads filled

    // What holding it costs: the sound and the record of the reads.
    static int64 Cost(int64 soundBytes, int64 reads) {
        return soundBytes + reads * int64(sizeof(Read));
    }
};

} // namespace media_private
