// SPDX-License-Identifier: GPL-3.0-or-later
// The length a WAV file's fact chunk states. A compressed WAV (ADPCM) stores whole blocks, the
// last one filled up past the sound; the fact chunk says how many frames of them are sound.
// FFmpeg's demuxer does not believe it where the blocks hold far more.
#pragma once

#include <optional>

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

// The frame count of the fact chunk of a RIFF WAVE file, when one comes before its data chunk;
// nothing for any other file. Reads the chunk headers only.
std::optional<int64> StatedWavFactFrames(const InputFile& file);

} // namespace media_private
