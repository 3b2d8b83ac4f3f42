// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeDecoder.h"

#include <algorithm>
#include <cstring>

namespace app_testing {

// The remainder is 0 to 65535 for frames from 0 up, so subtracting 32768 always fits int16. Frame
// 0 gives -32768 on channel 0 and -24849 on channel 1; at frame 198 channel 0 has wrapped round to
// -32766.
int16 FakeSample(int64 frame, uint32 channel) {
    return static_cast<int16>((frame * 331 + int64(channel) * 7919) % 65536 - 32768);
}

status_t FakeDecoder::DecodedFormat(media_format* format) {
    if (plan_.negotiation != B_OK) {
        return plan_.negotiation;
    }
    format->type = B_MEDIA_RAW_AUDIO;
    auto& raw = format->u.raw_audio;
    raw.frame_rate = plan_.rate;
    raw.channel_count = plan_.channels;
    raw.format = plan_.format;
    raw.byte_order = plan_.byteOrder;
    // The low bits of a raw format give its bytes per sample. The minimum of 1 keeps the buffer
    // size above zero for a format without them. The default plan gives 256 * 2 * 2 = 1024 bytes.
    const auto sampleSize =
        std::max<uint32>(1, plan_.format & media_raw_audio_format::B_AUDIO_SIZE_MASK);
    raw.buffer_size = size_t(plan_.bufferFrames) * plan_.channels * sampleSize;
    return B_OK;
}

// Whatever frame is asked for, this rewinds to the start and reports 0 back.
status_t FakeDecoder::SeekToFrame(int64* frame, int32) {
    position_ = 0;
    *frame = 0;
    return B_OK;
}

status_t FakeDecoder::ReadFrames(void* buffer, int64* frameCount, media_header* header) {
    // Checked only as a read begins: with failAfter 300 and 256 frames per read, the second read
    // still succeeds and the third fails.
    if (plan_.failAfter >= 0 && position_ >= plan_.failAfter) {
        return B_IO_ERROR;
    }
    if (position_ >= plan_.delivered) {
        return B_LAST_BUFFER_ERROR;
    }
    const int64 frames = std::min(plan_.bufferFrames, plan_.delivered - position_);
    auto* out = static_cast<uint8*>(buffer);
    if (plan_.scribble) {
        std::memset(out, 0x5a, size_t(plan_.bufferFrames) * plan_.channels * 2);
    }
    for (int64 i = 0; i < frames; ++i) {
        for (uint32 c = 0; c < plan_.channels; ++c) {
            const auto bits = static_cast<uint16>(FakeSample(position_ + i, c));
            const uint8 low = uint8(bits & 0xff), high = uint8(bits >> 8);
            const bool big = plan_.byteOrder == B_MEDIA_BIG_ENDIAN;
            *out++ = big ? high : low;
            *out++ = big ? low : high;
        }
    }
    position_ += frames;
    *frameCount = frames;
    header->size_used = size_t(frames) * plan_.channels * 2;
    return B_OK;
}

} // namespace app_testing
