// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFormat.h"

#include <bit>
#include <cmath>

namespace media_private {

// Samples are delivered as the host stores them, and B_MEDIA_HOST_ENDIAN says little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// The sample format of a code, packed; AV_SAMPLE_FMT_NONE for a code FFmpeg has no format for.
AVSampleFormat SampleFormatOf(uint32 code) {
    switch (code) {
    case media_raw_audio_format::B_AUDIO_SHORT:
        return AV_SAMPLE_FMT_S16;
    case media_raw_audio_format::B_AUDIO_INT:
        return AV_SAMPLE_FMT_S32;
    case media_raw_audio_format::B_AUDIO_FLOAT:
        return AV_SAMPLE_FMT_FLT;
    case media_raw_audio_format::B_AUDIO_DOUBLE:
        return AV_SAMPLE_FMT_DBL;
    case media_raw_audio_format::B_AUDIO_UCHAR:
        return AV_SAMPLE_FMT_U8;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

// Both bounds are inclusive, and a NaN fails both comparisons, so it counts as out of bounds.
bool IsRateInBounds(double rate) {
    return rate >= kMinFrameRate && rate <= kMaxFrameRate;
}

} // namespace

bool IsDecodableSource(int rate, int channels) {
    return IsRateInBounds(rate) && channels >= 1 && channels <= kMaxChannels;
}

// The result is built in a local and copied out only on success, so a refused request leaves
// output untouched.
status_t NegotiateOutput(const media_format& request, int sourceRate, int sourceChannels,
                         OutputFormat* output) {
    if (request.type != B_MEDIA_RAW_AUDIO && request.type != B_MEDIA_UNKNOWN_TYPE &&
        request.type != B_MEDIA_NO_TYPE) {
        return B_MEDIA_BAD_FORMAT;
    }
    // This also guarantees at least one channel, which keeps frameBytes below from being a zero
    // divisor.
    if (!IsDecodableSource(sourceRate, sourceChannels)) {
        return B_MEDIA_BAD_FORMAT;
    }
    // Read for the two wildcard media types as well, so their raw_audio fields count as requests
    // unless they are 0.
    const media_raw_audio_format& wanted = request.u.raw_audio;
    OutputFormat result;
    result.channels = sourceChannels;
    result.rate = sourceRate;
    if (wanted.frame_rate != 0) {
        // Rounding comes before the check: 999.6 passes as 1000, while 0.3 becomes 0 and is
        // refused, not taken as the wildcard.
        const double rate = std::round(double(wanted.frame_rate));
        if (!IsRateInBounds(rate)) { // NaN included
            return B_MEDIA_BAD_FORMAT;
        }
        result.rate = int(rate);
    }
    // A code FFmpeg has no format for (signed 8-bit, say) gets the 16-bit default.
    if (const AVSampleFormat format = SampleFormatOf(wanted.format); format != AV_SAMPLE_FMT_NONE) {
        // The two fields change together: FrameBytes() sizes by sampleFormat, while DescribeOutput
        // reports code.
        result.code = wanted.format;
        result.sampleFormat = format;
    }
    const size_t frameBytes = size_t(result.FrameBytes());
    const size_t bufferBytes = wanted.buffer_size != 0 ? wanted.buffer_size : kDefaultBufferBytes;
    // Whole frames only, and at least one: six 16-bit channels make 12-byte frames, so the default
    // 65536 bytes hold 5461 of them.
    result.bufferFrames = int64(bufferBytes >= frameBytes ? bufferBytes / frameBytes : 1);
    *output = result;
    return B_OK;
}

void DescribeOutput(const OutputFormat& output, media_format* format) {
    format->type = B_MEDIA_RAW_AUDIO;
    media_raw_audio_format& raw = format->u.raw_audio;
    raw.frame_rate = float(output.rate);
    raw.channel_count = uint32(output.channels);
    raw.format = output.code;
    raw.byte_order = B_MEDIA_HOST_ENDIAN;
    // The size after rounding to whole frames, which can differ from the one asked for: 65532
    // bytes in the six-channel case, or 4 for a 1-byte request in 16-bit stereo.
    raw.buffer_size = size_t(output.bufferFrames) * size_t(output.FrameBytes());
}

} // namespace media_private
