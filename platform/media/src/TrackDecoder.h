// SPDX-License-Identifier: GPL-3.0-or-later
// One audio stream decoded to raw audio: what BMediaTrack forwards to, whichever decoder, replay
// or test's stand-in is behind it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "MediaDefs.h"
#include "SupportDefs.h"

namespace media_private {

// Frames a decoder made up or held back so that the frames delivered match those announced.
struct FrameCorrections {
    int64 padded = 0;  // silence delivered after the decoder ran out early
    int64 dropped = 0; // decoded frames not delivered because they lay beyond the announced end
};

// One audio stream, decoded to raw audio. The calls mean what the BMediaTrack calls of the same
// name mean; arguments are never null.
class TrackDecoder {
public:
    virtual ~TrackDecoder() = default;

    virtual status_t DecodedFormat(media_format* format) = 0;
    virtual int64 CountFrames() const = 0;
    virtual bigtime_t Duration() const = 0;
    virtual status_t SeekToFrame(int64* frame, int32 flags) = 0;
    virtual status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) = 0;

    // The corrections of the current pass: since the track was opened or last restarted from
    // its first frame.
    virtual FrameCorrections Corrections() const { return {}; }
};

// Makes the decoder of a file's track 0, or null when the file has none.
using DecoderFactory = std::function<std::unique_ptr<TrackDecoder>(const std::string& path)>;

} // namespace media_private
