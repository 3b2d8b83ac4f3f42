// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder seam of the media kit, for tests: a track decoder of one's own behind BMediaFile.
//
// BMediaFile opens a path through a factory; normally that is the FFmpeg backend. While a
// ScopedDecoderOverride lives, BMediaFile asks its factory instead:
//
//   class FloatDecoder : public media_private::TrackDecoder { ... }; // delivers B_AUDIO_FLOAT
//
//   media_private::ScopedDecoderOverride override(
//       [](const std::string& path) -> std::unique_ptr<media_private::TrackDecoder> {
//           return std::make_unique<FloatDecoder>();
//       });
//   BMediaFile file(&ref); // file.TrackAt(0) forwards every call to a FloatDecoder
//
// - The path is checked before the factory is asked: it must name a regular file, so create
//   one (its contents are not read). The factory gets the absolute path.
// - The decoder it returns becomes the file's only track; BMediaTrack forwards each call to it
//   unchanged, so a test decoder may announce, deliver and report whatever it likes. A null
//   result means the file has no track (InitCheck B_MEDIA_BAD_FORMAT, TrackAt(0) null).
// - The factory is asked once when the file is opened, and again whenever track 0 is asked for
//   after it was released.
// - Overrides nest: the newest one is used, and its destruction puts the previous one back.
//   Create and destroy them on one thread; BMediaFile may read the current one from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "MediaDefs.h"
#include "SupportDefs.h"

class BMediaTrack;

namespace media_private {

// Frames a decoder made up or held back so that the frames delivered match those announced.
struct FrameCorrections {
    int64 padded = 0;  // silence delivered after the decoder ran out early
    int64 dropped = 0; // decoded frames not delivered because they lay beyond the announced end
    int64 firstPadded = -1;
    // Sound that failed to decode in the middle, delivered as silence in its place (the frames
    // after it state where they belong), and where the first of it lies.
    int64 lost = 0;
    int64 firstLost = -1;
    // Frames decoded from data whose checksum failed, delivered as decoded, and the first.
    int64 doubtful = 0;
    int64 firstDoubtful = -1;
    // Frames the file states but does not hold (it is cut short): not delivered.
    int64 missing = 0;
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

class ScopedDecoderOverride {
public:
    explicit ScopedDecoderOverride(DecoderFactory factory);
    ~ScopedDecoderOverride();
    ScopedDecoderOverride(const ScopedDecoderOverride&) = delete;
    ScopedDecoderOverride& operator=(const ScopedDecoderOverride&) = delete;

private:
    DecoderFactory previous_;
};

// What the track's decoder has corrected in its current pass. For the FFmpeg decoder both
// counts are 0 for every well-formed file; they grow only for files that lie about their length.
FrameCorrections CorrectionsOf(const BMediaTrack& track);

} // namespace media_private
