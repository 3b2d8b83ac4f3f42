// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpusInMatroska.h"

#include <cstring>
#include <string_view>

namespace media_private {

namespace {

// The identification header: "OpusHead", version, channels, pre-skip (16 bits, little end
// first), ...
constexpr int kOpusHeadBytes = 19;

// Gives 0 both for a missing or short header and for one that states no pre-skip; the caller
// leaves the packet alone either way.
int PreSkip(const AVCodecParameters& parameters) {
    if (parameters.extradata_size < kOpusHeadBytes ||
        std::memcmp(parameters.extradata, "OpusHead", 8) != 0) {
        return 0;
    }
    // Bytes 0x38 0x01 give 0x138, or 312 samples.
    return parameters.extradata[10] | parameters.extradata[11] << 8;
}

} // namespace

void KeepOpusPreSkip(const AVFormatContext& demuxer, const AVStream& stream, AVPacket* packet) {
    // FFmpeg names this demuxer "matroska,webm", hence the prefix test; only a packet stamped with
    // the stream's start time goes on.
    if (stream.codecpar->codec_id != AV_CODEC_ID_OPUS ||
        !std::string_view(demuxer.iformat->name).starts_with("matroska") ||
        stream.start_time == AV_NOPTS_VALUE || packet->pts != stream.start_time) {
        return;
    }
    size_t size = 0;
    uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    const int preSkip = PreSkip(*stream.codecpar);
    // The first four bytes count the samples to skip at the start; a count already there is kept.
    if (side == nullptr || size < 4 || preSkip == 0 ||
        (side[0] | side[1] | side[2] | side[3]) != 0) {
        return;
    }
    side[0] = uint8_t(preSkip & 0xff);
    side[1] = uint8_t(preSkip >> 8);
}

} // namespace media_private
