// SPDX-License-Identifier: GPL-3.0-or-later
// The trimming that Opus in an MPEG transport stream states. Each access unit there starts with
// a control header that may name the frames to drop from its start (the encoder's pre-skip, on
// the first unit) and from its end (the padding, on the last). FFmpeg's demuxer drops those
// headers, and its decoder starts from a stand-in identification header with no pre-skip.
#pragma once

#include <cstdint>

#include "InputFile.h"

struct AVFormatContext;

namespace media_private {

struct OpusTrim {
    int64_t start = 0; // at 48 kHz, as Opus counts
    int64_t end = 0;
};

// The trim of the elementary stream with packet ID pid in file: the first access unit's start
// trim and the last one's end trim. Reads the first and the last packets of the stream only.
// Zero for what a file does not state, and for a file that is not a plain 188-byte-packet
// transport stream.
OpusTrim StatedOpusTrim(const InputFile& file, int pid);

// Writes the start trim into the identification header of every Opus stream of a transport
// stream whose header states no pre-skip of its own, so that the decoder skips it.
void ApplyOpusStartTrim(const InputFile& file, AVFormatContext* demuxer);

} // namespace media_private
