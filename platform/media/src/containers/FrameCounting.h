// SPDX-License-Identifier: GPL-3.0-or-later
// How many frames a stream's decoder delivers, known before decoding.
#pragma once

#include <memory>

#include "Ffmpeg.h"
#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

// What a stream's track delivers, at the stream's own rate.
struct DecodedLength {
    int64 frames = 0;
    // Frames that FFmpeg's decoder makes past those, which the file names as the encoder's
    // padding: the track cuts them from the decoded sound.
    int64 padding = 0;
    // Every packet of the stream, when the count had to read them all and they stayed within
    // KeptPacketBound(): the decoder takes them instead of reading the file a second time.
    std::shared_ptr<PacketQueue> packets;
};

// The most bytes of packets that a count keeps (64 MiB: the compressed size of hours of
// sound); past it they are let go, and decoding reads the file again.
int64 KeptPacketBound();
// Sets the bound, for tests of either path; safe from any thread.
void SetKeptPacketBound(int64 bytes);

// The length of stream streamIndex of file: where the container defines it exactly and the
// stream is proven to reach it, the container's (the data chunk of WAV, W64, AIFF and CAF,
// FLAC's stream header, an MP4 track's edited length); otherwise what FFmpeg's decoder
// delivers, with the skipped and discarded frames that the container names left out. Cheap
// where a pass over the packets can tell (every common format); otherwise a decode that only
// counts. 0 for a file that cannot be read.
DecodedLength CountDecodedFrames(const std::shared_ptr<const InputFile>& file, int streamIndex);

} // namespace media_private
