// SPDX-License-Identifier: GPL-3.0-or-later
// What a WAV file's chunk headers state of its length, read from the file itself, for what
// FFmpeg's demuxer does not tell: a compressed WAV (ADPCM) stores whole blocks, the last one
// filled up past the sound, and its fact chunk says how many frames of them are sound (FFmpeg
// does not believe it where the blocks hold far more); and the data chunk's size says how long
// the sound is meant to be (FFmpeg cuts it to the file).
#pragma once

#include <optional>

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

struct WavStatement {
    std::optional<int64> factFrames; // of a fact chunk before the data chunk
    // The data chunk's size, where its header states one: not the stand-in of a writer that
    // could not go back to it (0, or what ffmpeg and sox write into a pipe).
    std::optional<int64> dataBytes;
};

// What the chunks of a RIFF WAVE file state; nothing for any other file (RF64 included, whose
// data chunk states its size elsewhere). Reads the chunk headers only.
WavStatement StatedInWav(const InputFile& file);

} // namespace media_private
