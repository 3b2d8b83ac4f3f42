// SPDX-License-Identifier: GPL-3.0-or-later
// The checksum at the end of every FLAC frame. FFmpeg's decoder does not look at it (unless told
// to, and then it throws the frame away): the kit decodes a frame whose checksum fails as it
// is, and says so.
#pragma once

#include "Ffmpeg.h"

namespace media_private {

// Whether packet, one FLAC frame, ends in the CRC-16 of all its bytes before it.
bool FlacFrameIntact(const AVPacket& packet);

} // namespace media_private
