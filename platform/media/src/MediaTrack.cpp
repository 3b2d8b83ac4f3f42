// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaTrack.h"

#include "TrackDecoder.h"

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
    media_header unused;
    return decoder_->ReadFrames(buffer, frameCount, header != nullptr ? header : &unused);
}

media_decode_losses BMediaTrack::DecodeLosses() const {
    const media_private::FrameCorrections corrections = decoder_->Corrections();
    media_decode_losses losses;
    // Silence after a decoder that ran out early is sound lost as well, at the end.
    losses.lost_frames = corrections.lost + corrections.padded;
    losses.first_lost_frame =
        corrections.firstLost >= 0 ? corrections.firstLost : corrections.firstPadded;
    losses.doubtful_frames = corrections.doubtful;
    losses.first_doubtful_frame = corrections.firstDoubtful;
    losses.missing_frames = corrections.missing;
    return losses;
}
