// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlacChecksum.h"

extern "C" {
#include <libavutil/crc.h>
}

namespace media_private {

bool FlacFrameIntact(const AVPacket& packet) {
    // Taken over the checksum as well, the CRC of a whole frame comes to 0.
    return packet.size >= 2 &&
           av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet.data, size_t(packet.size)) == 0;
}

} // namespace media_private
