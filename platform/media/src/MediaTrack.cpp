// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaTrack.h"

#include "TrackDecoder.h"

// Passes calls on a track to the decoder that it owns, so results and status codes are the
// decoder's own. Null pointers for required arguments are refused here with B_BAD_VALUE, before
// the decoder is reached.
BMediaTrack::BMediaTrack(std::unique_ptr<media_private::TrackDecoder> decoder)
    : decoder_(std::move(decoder)) {}

BMediaTrack::~BMediaTrack() = default;

status_t BMediaTrack::DecodedFormat(media_format* format) {
    if (format == nullptr) {
        return B_BAD_VALUE;
    }
    return decoder_->DecodedFormat(format);
}

int64 BMediaTrack::CountFrames() const {
    return decoder_->CountFrames();
}

bigtime_t BMediaTrack::Duration() const {
    return decoder_->Duration();
}

status_t BMediaTrack::SeekToFrame(int64* frame, int32 flags) {
    if (frame == nullptr) {
        return B_BAD_VALUE;
    }
    return decoder_->SeekToFrame(frame, flags);
}

status_t BMediaTrack::ReadFrames(void* buffer, int64* frameCount, media_header* header) {
    if (buffer == nullptr || frameCount == nullptr) {
        return B_BAD_VALUE;
    }
    // The header is optional for the caller; the decoder gets a real one to fill either way.
    media_header unused;
    return decoder_->ReadFrames(buffer, frameCount, header != nullptr ? header : &unused);
}
