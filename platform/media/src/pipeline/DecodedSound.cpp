// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodedSound.h"
#include "Shortage.h"

#include <limits>

namespace media_private {

bool DecodedSound::Measure(Size* size) const {
    const media_raw_audio_format& raw = delivered.u.raw_audio;
    const int64 frameBytes = FrameBytes();
    const auto bufferBytes = int64(raw.buffer_size);
    if (raw.format != media_raw_audio_format::B_AUDIO_SHORT || frames < 0 || frameBytes == 0 ||
        bufferBytes < frameBytes ||
        frames > (std::numeric_limits<int64>::max() / 2 - bufferBytes) / frameBytes) {
        return false;
    }
    size->frameBytes = frameBytes;
    size->bufferBytes = bufferBytes;
    size->soundBytes = frames * frameBytes;
    size->expectedReads = size->soundBytes / bufferBytes + 2;
    size->cost = Cost(size->soundBytes, size->expectedReads);
    return true;
}

bool DecodedSound::Record(TrackDecoder& track, const Size& size,
                          const std::function<bool()>& cancelled) {
    // Room for one buffer more than the count: a decoder never writes past what it was given.
    if (!data.Allocate(size_t(size.soundBytes + size.bufferBytes))) {
        NoteShortage();
        return false;
    }
    data.Prefault(0, size_t(size.soundBytes));
    reads.reserve(size_t(size.expectedReads));
    for (;;) {
        if (cancelled()) {
            return false;
        }
        Read read;
        const status_t status = track.ReadFrames(data.Data() + bytes, &read.frames, &read.header);
        if (status != B_OK) {
            end = status;
            break;
        }
        // Anything a replay could not give back as it came is left to the importer's own read.
        if (read.frames < 0 || read.frames > size.bufferBytes / size.frameBytes) {
            return false;
        }
        const int64 readBytes = read.frames * size.frameBytes;
        if (bytes + readBytes > size.soundBytes) {
            return false;
        }
        bytes += readBytes;
        reads.push_back(read);
    }
    duration = track.Duration();
    corrections = track.Corrections();
    return track.CountFrames() == frames;
}

} // namespace media_private
