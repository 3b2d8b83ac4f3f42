// SPDX-License-Identifier: GPL-3.0-or-later
// Short real sounds for the fault tests, made with the ffmpeg command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace faults {

// Runs `ffmpeg -v error -y ARGS...`; throws std::runtime_error with its message on failure.
void Ffmpeg(const std::vector<std::string>& args);

// Three short sounds of different formats and channel counts (a mono WAV, a stereo FLAC, a
// stereo Ogg Vorbis), a few thousand frames each, made in folder; the paths in the order a
// build adds them.
std::vector<std::filesystem::path> MakeShortSamples(const std::filesystem::path& folder);

// A stereo 16-bit WAV of the given length at 44,100 Hz: a tone, so that every frame differs
// from silence.
void MakeWav(const std::filesystem::path& path, double seconds, int channels = 2);

} // namespace faults
