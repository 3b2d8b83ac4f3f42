// SPDX-License-Identifier: GPL-3.0-or-later
// How many frames a stream's decoder delivers, known before decoding.
#pragma once

#include <memory>

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

// What a stream's track delivers, at the stream's own rate.
struct DecodedLength {
    int64 frames = 0;
    // Frames that FFmpeg's decoder makes past those, which the file names as the encoder's
    // padding: the track cuts them from the decoded sound.
    int64 padding = 0;
};

// The length of stream streamIndex of file: where the container defines it exactly and the
// stream is proven to reach it, the container's (the data chunk of WAV, W64, AIFF and CAF,
// FLAC's stream header, an MP4 track's edited length); otherwise what FFmpeg's decoder
// delivers, with the skipped and discarded frames that the container names left out. Cheap
// where a pass over the packets can tell (every common format); otherwise a decode that only
// counts. 0 for a file that cannot be read.
DecodedLength CountDecodedFrames(const std::shared_ptr<const InputFile>& file, int streamIndex);

} // namespace media_private
