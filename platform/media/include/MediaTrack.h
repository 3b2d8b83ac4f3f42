// SPDX-License-Identifier: GPL-3.0-or-later
// One audio stream of a media file, decoded to raw audio.
#pragma once

#include <memory>

#include "MediaDefs.h"
#include "SupportDefs.h"

class BMediaTrack;

namespace media_private {
class TrackDecoder;
struct FrameCorrections;
FrameCorrections CorrectionsOf(const BMediaTrack& track);
} // namespace media_private

// Seek flags.
constexpr int32 B_MEDIA_SEEK_CLOSEST_BACKWARD = 0x1;

class BMediaTrack {
public:
    ~BMediaTrack();
    BMediaTrack(const BMediaTrack&) = delete;
    BMediaTrack& operator=(const BMediaTrack&) = delete;

    // Takes the wanted format, wildcards left open, and fills in what the track will deliver.
    // For raw audio: signed 16-bit (or the requested sample format), host byte order,
    // interleaved, at the requested rate (resampled when it is not the file's), with the file's
    // own channel count. B_MEDIA_BAD_FORMAT for a rate outside 1,000 .. 768,000 Hz, asked for
    // or the file's, and for a file of more than 64 channels. Negotiating another format after
    // reading restarts at the first frame.
    status_t DecodedFormat(media_format* format);
    // The number of frames ReadFrames delivers from the start, in the decoded format; exact for
    // every format. ReadFrames keeps to it whether it was asked for or not, so calls may come in
    // any order.
    int64 CountFrames() const;
    bigtime_t Duration() const; // microseconds
    // Exact whatever the flags: the frames read after a seek to frame n are those a read from
    // the start delivers from frame n on.
    status_t SeekToFrame(int64* frame, int32 flags = 0);
    // Fills buffer with the next frames (at most the decoded format's buffer_size bytes) and
    // stores their number in frameCount. B_LAST_BUFFER_ERROR after the last frame; another error
    // if decoding failed.
    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header = nullptr);
    // What the reads since the first frame lost or doubted of the file's sound; complete once
    // the last frame has been read.
    media_decode_losses DecodeLosses() const;

private:
    friend class BMediaFile;
    friend media_private::FrameCorrections media_private::CorrectionsOf(const BMediaTrack&);
    // Made by BMediaFile, which owns the track; the track owns its decoder.
    explicit BMediaTrack(std::unique_ptr<media_private::TrackDecoder> decoder);
    std::unique_ptr<media_private::TrackDecoder> decoder_;
};
