// SPDX-License-Identifier: GPL-3.0-or-later
#include "Requantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace media_private {

namespace {

int OutputBits(AVSampleFormat output) {
    return output == AV_SAMPLE_FMT_U8 ? 8 : 16;
}

bool IsFloat(AVSampleFormat packed) {
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

// The loops below are written so that the compiler turns them into vector code: no branch
// that depends on a sample, no call, and only conversions with a vector form. Every step keeps
// the double arithmetic of the plain formulation it stands for, so that the bytes are the same.

template <typename Sample>
double Steps(const uint8_t* at, double scale, double lowest, double highest) {
    Sample sample;
    std::memcpy(&sample, at, sizeof(Sample));
    double steps = double(sample) * scale;
    if constexpr (std::is_floating_point_v<Sample>) {
        steps = steps == steps ? steps : 0.0; // NaN is silence
    }
    steps = steps < lowest ? lowest : steps;
    return highest < steps ? highest : steps;
}

// Whether every one of count steps is a whole number. Steps are clipped to the output's range,
// so each one's integer part fits an int, and the difference from it (its fraction, exact) is
// zero, of either sign, only for a whole number: its bits but the sign are then all clear.
// Looked at a few steps at a time, because real detail shows at once.
bool OnSteps(const double* steps, size_t count) {
    constexpr size_t kPiece = 16;
    for (size_t begin = 0; begin < count; begin += kPiece) {
        const size_t end = std::min(begin + kPiece, count);
        uint64_t fractions = 0;
        for (size_t i = begin; i < end; ++i) {
            fractions |= std::bit_cast<uint64_t>(steps[i] - double(int(steps[i]))) << 1;
        }
        if (fractions != 0) {
            return false;
        }
    }
    return true;
}

void Store(uint8_t* out, size_t i, int sample, bool u8) {
    if (u8) {
        out[i] = uint8_t(sample + 128);
    } else {
        const int16_t value = int16_t(sample);
        std::memcpy(out + 2 * i, &value, 2);
    }
}

template <bool U8> void WriteExact(const double* steps, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        Store(out, i, int(steps[i]), U8);
    }
}

constexpr uint64_t kGamma = 0x9e3779b97f4a7c15ull;

// Triangular noise on (-1, 1) steps from one splitmix64 state: the difference of the two 32-bit
// halves of its output, each a uniform value on [0, 1). Each half is exact in a double, as is
// their difference, and the scale is a power of two; so the noise is exactly
// double(high) / 2^32 - double(low) / 2^32. The halves are made doubles by placing them in the
// mantissa of 2^52, which has a vector form where a conversion of unsigned integers has not.
double Noise(uint64_t state) {
    uint64_t bits = state;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ull;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebull;
    bits ^= bits >> 31;
    constexpr uint64_t kTwoTo52 = 0x4330000000000000ull;
    const double high = std::bit_cast<double>(kTwoTo52 | (bits >> 32));
    const double low = std::bit_cast<double>(kTwoTo52 | (bits & 0xffffffffu));
    return (high - low) * 0x1p-32;
}

// Dithered rounding: floor(steps + noise + 0.5), clipped. The sum lies well inside an int's
// range, so its floor is its truncation, less one where the truncation went up: where the sum's
// fraction (exact) is negative. A sum of something and 0.5 is never -0, so that is where the
// fraction's sign bit is set. (With a comparison of doubles instead, GCC leaves the loop scalar
// where only SSE2 is there.)
// Always inlined, so that each version below has its own instructions for the loop.
template <bool U8>
[[gnu::always_inline]] inline void WriteDithered(const double* steps, size_t count, uint64_t state,
                                                 int lowest, int highest, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        state += kGamma;
        const double sum = steps[i] + Noise(state) + 0.5;
        const int whole = int(sum);
        const double fraction = sum - double(whole);
        int rounded = whole - int(std::bit_cast<uint64_t>(fraction) >> 63);
        rounded = rounded < lowest ? lowest : rounded;
        rounded = highest < rounded ? highest : rounded;
        Store(out, i, rounded, U8);
    }
}

// The generator's 64-bit multiplications are most of the work: AVX2 does four at a time (in
// 32-bit pieces), AVX-512 eight, whole. Where a version may fuse a multiplication with an
// addition, nothing changes: every product here is exact. The version is chosen with a test of
// the processor, not by the dynamic loader (target_clones): an ifunc resolver runs before the
// sanitizers' runtimes are ready and crashes the ThreadSanitizer build.
void WriteDitheredPlain(const double* steps, size_t count, uint64_t state, int lowest, int highest,
                        bool u8, uint8_t* out) {
    u8 ? WriteDithered<true>(steps, count, state, lowest, highest, out)
       : WriteDithered<false>(steps, count, state, lowest, highest, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void WriteDitheredAvx2(const double* steps, size_t count, uint64_t state,
                                               int lowest, int highest, bool u8, uint8_t* out) {
    u8 ? WriteDithered<true>(steps, count, state, lowest, highest, out)
       : WriteDithered<false>(steps, count, state, lowest, highest, out);
}

[[gnu::target("avx2,avx512f,avx512dq,avx512vl,avx512bw")]] void
WriteDitheredAvx512(const double* steps, size_t count, uint64_t state, int lowest, int highest,
                    bool u8, uint8_t* out) {
    u8 ? WriteDithered<true>(steps, count, state, lowest, highest, out)
       : WriteDithered<false>(steps, count, state, lowest, highest, out);
}
#endif

} // namespace

template <typename Sample, bool Planar>
void Requantizer::Read(const AVFrame& frame, size_t first, size_t count, size_t channels,
                       const Grid& grid, double* to) {
    const double scale = grid.scale;
    const double lowest = grid.lowest;
    const double highest = grid.highest;
    if constexpr (Planar) {
        for (size_t channel = 0; channel < channels; ++channel) {
            const uint8_t* from = frame.extended_data[channel] + first * sizeof(Sample);
            for (size_t i = 0; i < count; ++i) {
                to[i * channels + channel] =
                    Steps<Sample>(from + i * sizeof(Sample), scale, lowest, highest);
            }
        }
    } else {
        const uint8_t* from = frame.extended_data[0] + first * channels * sizeof(Sample);
        for (size_t i = 0; i < count * channels; ++i) {
            to[i] = Steps<Sample>(from + i * sizeof(Sample), scale, lowest, highest);
        }
    }
}

Requantizer::DitherWriter Requantizer::DitherWriterFor() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")) {
        return &WriteDitheredAvx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return &WriteDitheredAvx2;
    }
#endif
    return &WriteDitheredPlain;
}

Requantizer::Reader Requantizer::ReaderFor(AVSampleFormat packed, bool planar) {
    switch (packed) {
    case AV_SAMPLE_FMT_S16:
        return planar ? &Read<int16_t, true> : &Read<int16_t, false>;
    case AV_SAMPLE_FMT_S32:
        return planar ? &Read<int32_t, true> : &Read<int32_t, false>;
    case AV_SAMPLE_FMT_S64:
        return planar ? &Read<int64_t, true> : &Read<int64_t, false>;
    case AV_SAMPLE_FMT_FLT:
        return planar ? &Read<float, true> : &Read<float, false>;
    default: // AV_SAMPLE_FMT_DBL, the last that Handles admits
        return planar ? &Read<double, true> : &Read<double, false>;
    }
}

bool Requantizer::Handles(int inputFormat, AVSampleFormat output) {
    if (output != AV_SAMPLE_FMT_S16 && output != AV_SAMPLE_FMT_U8) {
        return false;
    }
    const AVSampleFormat packed = av_get_packed_sample_fmt(AVSampleFormat(inputFormat));
    if (packed == AV_SAMPLE_FMT_NONE) {
        return false;
    }
    return IsFloat(packed) || av_get_bytes_per_sample(packed) > av_get_bytes_per_sample(output);
}

Requantizer::Requantizer(int inputFormat, int rate, int channels, AVSampleFormat output)
    : SampleConverter(inputFormat, rate, channels),
      read_(ReaderFor(av_get_packed_sample_fmt(AVSampleFormat(inputFormat)),
                      av_sample_fmt_is_planar(AVSampleFormat(inputFormat)) != 0)),
      writeDithered_(DitherWriterFor()), u8_(output == AV_SAMPLE_FMT_U8),
      block_(size_t(kDitherBlockFrames) * size_t(channels)), noiseState_(0x6a09e667f3bcc908ull) {
    const int bits = OutputBits(output);
    const AVSampleFormat packed = av_get_packed_sample_fmt(AVSampleFormat(inputFormat));
    // Float full scale is 1.0; an integer source keeps its top bits.
    grid_.scale = IsFloat(packed) ? std::ldexp(1.0, bits - 1)
                                  : std::ldexp(1.0, bits - 8 * av_get_bytes_per_sample(packed));
    grid_.highest = std::ldexp(1.0, bits - 1) - 1;
    grid_.lowest = -std::ldexp(1.0, bits - 1);
}

int Requantizer::MaxOutput(int inputFrames) const {
    return held_ + inputFrames;
}

status_t Requantizer::Convert(const AVFrame& frame, uint8* out, int* written) {
    const size_t channels = size_t(channels_);
    const size_t frames = size_t(std::max(frame.nb_samples, 0));
    const size_t block = size_t(kDitherBlockFrames);
    const size_t outFrameBytes = channels * (u8_ ? 1 : 2);
    size_t taken = 0;
    size_t done = 0;
    if (held_ > 0) {
        // The frame first completes the block begun by the frames before it.
        taken = std::min(frames, block - size_t(held_));
        read_(frame, 0, taken, channels, grid_, block_.data() + size_t(held_) * channels);
        held_ += int(taken);
        if (size_t(held_) < block) {
            *written = 0;
            return B_OK;
        }
        WriteBlock(block_.data(), block * channels, out);
        held_ = 0;
        done = block;
    }
    for (; frames - taken >= block; taken += block, done += block) {
        read_(frame, taken, block, channels, grid_, block_.data());
        WriteBlock(block_.data(), block * channels, out + done * outFrameBytes);
    }
    read_(frame, taken, frames - taken, channels, grid_, block_.data());
    held_ = int(frames - taken);
    *written = int(done);
    return B_OK;
}

status_t Requantizer::Flush(uint8* out, int room, int* written) {
    const int frames = std::clamp(room, 0, held_);
    const size_t channels = size_t(channels_);
    WriteBlock(block_.data(), size_t(frames) * channels, out);
    // What does not fit waits for the next Flush, as the start of a block of its own.
    std::memmove(block_.data(), block_.data() + size_t(frames) * channels,
                 size_t(held_ - frames) * channels * sizeof(double));
    held_ -= frames;
    *written = frames;
    return B_OK;
}

void Requantizer::WriteBlock(const double* steps, size_t count, uint8* out) {
    if (OnSteps(steps, count)) {
        u8_ ? WriteExact<true>(steps, count, out) : WriteExact<false>(steps, count, out);
        return;
    }
    const int lowest = int(grid_.lowest);
    const int highest = int(grid_.highest);
    writeDithered_(steps, count, noiseState_, lowest, highest, u8_, out);
    noiseState_ += kGamma * count;
}

} // namespace media_private
