// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF WAVE header of a 16-bit stereo 44,100 Hz PCM file; the frames follow it as the bank
// stores them (little-endian, left first), so a sample's sound is copied unchanged.
#pragma once

#include <array>
#include <cstdint>

namespace qorbank {

constexpr std::size_t kWavHeaderBytes = 44;

// RIFF sizes are 32-bit: the most sound bytes one WAV file can hold.
constexpr std::uint64_t kMaxWavSoundBytes = 0xffffffffull - (kWavHeaderBytes - 8);

// The header for soundBytes bytes of frames, at most kMaxWavSoundBytes.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t soundBytes);

} // namespace qorbank
