// SPDX-License-Identifier: GPL-3.0-or-later
// The raw audio a track delivers, as negotiated from a request and the stream's parameters.
#pragma once

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "MediaDefs.h"

namespace media_private {

// Frame rates no sensible decoder delivers are refused rather than resampled: a rate far
// outside these makes the resampler's set-up take seconds and gigabytes.
constexpr int kMinFrameRate = 1000;
constexpr int kMaxFrameRate = 768000;
// What the resampler handles; the application itself takes one or two.
constexpr int kMaxChannels = 64;
// Bytes one read delivers unless the caller asks for another size: large enough that the
// per-read cost vanishes beside decoding.
constexpr size_t kDefaultBufferBytes = 64 * 1024;

struct OutputFormat {
    int rate = 0;
    int channels = 0;
    uint32 code = media_raw_audio_format::B_AUDIO_SHORT;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16; // packed (interleaved)
    int64 bufferFrames = 0;

    int SampleBytes() const { return av_get_bytes_per_sample(sampleFormat); }
    int FrameBytes() const { return SampleBytes() * channels; }
    // The byte a silent sample is made of.
    uint8 SilenceByte() const { return code == media_raw_audio_format::B_AUDIO_UCHAR ? 0x80 : 0; }
};

// Whether a stream's rate and channel count are ones the kit decodes.
bool IsDecodableSource(int rate, int channels);

// Fills output with what a stream of sourceRate and sourceChannels delivers for the request:
// its wildcards become the stream's own rate, signed 16-bit and the default buffer size; the
// channel count is always the stream's own, the byte order the host's. B_MEDIA_BAD_FORMAT for
// another media type, a source the kit does not decode, or a rate out of bounds.
status_t NegotiateOutput(const media_format& request, int sourceRate, int sourceChannels,
                         OutputFormat* output);

// The format the caller is told about.
void DescribeOutput(const OutputFormat& output, media_format* format);

} // namespace media_private
