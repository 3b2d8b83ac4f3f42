// SPDX-License-Identifier: GPL-3.0-or-later
// A track decoded ahead: everything the importer's reads will see, kept in memory, and the
// identity of the file it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "MediaDefs.h"
#include "SupportDefs.h"
#include "TrackDecoder.h"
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

// Bytes of one channel's sample in a sound decoded ahead: only the bank's 16-bit samples are.
constexpr int64 kDecodedSampleBytes = 2;

struct DecodedSound {
    // What holding the sound takes, sized from frames and delivered before anything is read.
    struct Size {
        int64 frameBytes = 0;
        int64 bufferBytes = 0;   // of one read at most
        int64 soundBytes = 0;    // of all the frames
        int64 expectedReads = 0; // counted as full buffers, and one more at each end
        int64 cost = 0;          // against the budget: Cost(soundBytes, expectedReads)
    };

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

    int64 FrameBytes() const {
        return int64(delivered.u.raw_audio.channel_count) * kDecodedSampleBytes;
    }
    // The size of the sound frames and delivered describe; false where it cannot be held as
    // it comes: samples of another width, no channel, a read's buffer smaller than one frame,
    // or a size past what int64 counts.
    bool Measure(Size* size) const;
    // Reads track from its first frame to its end into data, as Measure sized it, recording
    // every read, the end's result, the duration and corrections. False where a replay could
    // not give back what the track gave: a read beyond its buffer or the announced frames, or
    // a count that changed while it was read. cancelled is asked before every read.
    bool Record(TrackDecoder& track, const Size& size, const std::function<bool()>& cancelled);
};

} // namespace media_private
