// SPDX-License-Identifier: GPL-3.0-or-later
// The pre-skip of Opus in Matroska and WebM. There the track's codec delay is the pre-skip of
// its identification header, and FFmpeg's decoder skips that by itself. But where the first
// block also carries a discard padding (a file of one or two Opus packets), FFmpeg's demuxer
// names the padding in side data that names a skip of 0 beside it, and a packet's skip takes
// the place of the decoder's: the pre-skip would be decoded as sound.
#pragma once

#include "Ffmpeg.h"

namespace media_private {

// Names the pre-skip in the skip of the stream's first packet where that packet names a skip of
// 0; any other packet, stream or container is left as it is.
void KeepOpusPreSkip(const AVFormatContext& demuxer, const AVStream& stream, AVPacket* packet);

} // namespace media_private
