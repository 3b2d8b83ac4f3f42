// SPDX-License-Identifier: GPL-3.0-or-later
// A decoder of the tests' own behind the media kit's seam: delivers a known signal in whatever
// format, rate and length a case asks for, including ones no real decoder would.
#pragma once

#include <MediaDecoderSeam.h>

namespace app_testing {

struct FakePlan {
    uint32 format = media_raw_audio_format::B_AUDIO_SHORT;
    float rate = 44100.0f;
    uint32 channels = 2;
    uint32 byteOrder = B_MEDIA_LITTLE_ENDIAN;
    int64 announced = 1000;   // what CountFrames says
    int64 delivered = 1000;   // what ReadFrames hands over in all
    int64 bufferFrames = 256; // frames per read
    status_t negotiation = B_OK;
    int64 failAfter = -1;  // frames after which a read fails with B_IO_ERROR
    bool scribble = false; // fills each buffer to its end, past the frames it hands over
};

// The signal: sample of channel at frame, as the decoder delivers it (before byte order).
int16 FakeSample(int64 frame, uint32 channel);

class FakeDecoder : public media_private::TrackDecoder {
public:
    explicit FakeDecoder(FakePlan plan) : plan_(plan) {}

    status_t DecodedFormat(media_format* format) override;
    int64 CountFrames() const override { return plan_.announced; }
    bigtime_t Duration() const override { return plan_.announced * 1000000 / 44100; }
    status_t SeekToFrame(int64* frame, int32 flags) override;
    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) override;

private:
    FakePlan plan_;
    int64 position_ = 0;
};

} // namespace app_testing
