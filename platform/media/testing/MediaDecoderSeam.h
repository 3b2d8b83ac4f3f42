// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder seam of the media kit, for tests: a track decoder of one's own behind BMediaFile.
// Only tests see this header (the media_testing target); the kit implements it.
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

#include "TrackDecoder.h"

class BMediaTrack;

namespace media_private {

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
