// SPDX-License-Identifier: GPL-3.0-or-later
#include "Requantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media_private {

namespace {

// Reduces samples to 16-bit or unsigned 8-bit output, with dither where precision is lost. Append
// scales each frame to output steps and queues it, interleaved, in pending_. Convert writes the
// whole dither blocks and keeps the remainder, which Flush writes at the end of the stream. Each
// block is judged by itself: one that already holds only whole steps is written without noise.
int OutputBits(AVSampleFormat output) {
    return output == AV_SAMPLE_FMT_U8 ? 8 : 16;
}

bool IsFloat(AVSampleFormat packed) {
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

// Sample index of one plane, in steps of the output, clipped to [lowest, highest]; NaN is 0.
template <typename Sample>
double Steps(const uint8_t* plane, size_t index, double scale, double lowest, double highest) {
    Sample sample;
    std::memcpy(&sample, plane + index * sizeof(Sample), sizeof(Sample));
    const double steps = double(sample) * scale;
    // This test must come before the clamp, which would let NaN through to the integer conversion.
    if (std::isnan(steps)) {
        return 0;
    }
    return std::clamp(steps, lowest, highest);
}

} // namespace

bool Requantizer::Handles(int inputFormat, AVSampleFormat output) {
    if (output != AV_SAMPLE_FMT_S16 && output != AV_SAMPLE_FMT_U8) {
        return false;
    }
    const AVSampleFormat packed = av_get_packed_sample_fmt(AVSampleFormat(inputFormat));
    if (packed == AV_SAMPLE_FMT_NONE) {
        return false;
    }
    // An integer source must be wider than the output: S16 to U8 is taken, S16 to S16 is not.
    return IsFloat(packed) || av_get_bytes_per_sample(packed) > av_get_bytes_per_sample(output);
}

Requantizer::Requantizer(int inputFormat, int rate, int channels, AVSampleFormat output)
    : SampleConverter(inputFormat, rate, channels),
      packed_(av_get_packed_sample_fmt(AVSampleFormat(inputFormat))),
      planar_(av_sample_fmt_is_planar(AVSampleFormat(inputFormat)) != 0), output_(output),
      noiseState_(0x6a09e667f3bcc908ull) {
    // For 16 bits, float 1.0 scales to 32768 and is clipped to 32767; an S32 sample of 65536
    // scales by 2^-16 to one step.
    const int bits = OutputBits(output);
    // Float full scale is 1.0; an integer source keeps its top bits.
    scale_ = IsFloat(packed_) ? std::ldexp(1.0, bits - 1)
                              : std::ldexp(1.0, bits - 8 * av_get_bytes_per_sample(packed_));
    highest_ = std::ldexp(1.0, bits - 1) - 1;
    lowest_ = -std::ldexp(1.0, bits - 1);
}

// An upper bound for the next Convert: the frames held back so far plus the new ones.
int Requantizer::MaxOutput(int inputFrames) const {
    return int(pending_.size() / size_t(channels_)) + inputFrames;
}

status_t Requantizer::Convert(const AVFrame& frame, uint8* out, int* written) {
    Append(frame);
    // The division drops a partial block, so short input may write nothing yet.
    const int64_t whole = int64_t(pending_.size() / size_t(channels_)) / kDitherBlockFrames;
    *written = Emit(whole * kDitherBlockFrames, out);
    return B_OK;
}

status_t Requantizer::Flush(uint8* out, int room, int* written) {
    // Frames beyond room stay pending for a further call.
    const int64_t frames = std::min<int64_t>(room, int64_t(pending_.size() / size_t(channels_)));
    *written = Emit(frames, out);
    return B_OK;
}

void Requantizer::Append(const AVFrame& frame) {
    const size_t frames = size_t(frame.nb_samples);
    const size_t channels = size_t(channels_);
    const size_t start = pending_.size();
    pending_.resize(start + frames * channels);
    // Taken after the resize, which may move the storage.
    double* to = pending_.data() + start;
    for (size_t channel = 0; channel < channels; ++channel) {
        // Packed input has its channels interleaved in plane 0; planar input has a plane for each.
        const uint8_t* plane = frame.extended_data[planar_ ? channel : 0];
        for (size_t i = 0; i < frames; ++i) {
            const size_t index = planar_ ? i : i * channels + channel;
            double& steps = to[i * channels + channel];
            switch (packed_) {
            case AV_SAMPLE_FMT_S16:
                steps = Steps<int16_t>(plane, index, scale_, lowest_, highest_);
                break;
            case AV_SAMPLE_FMT_S32:
                steps = Steps<int32_t>(plane, index, scale_, lowest_, highest_);
                break;
            case AV_SAMPLE_FMT_S64:
                steps = Steps<int64_t>(plane, index, scale_, lowest_, highest_);
                break;
            case AV_SAMPLE_FMT_FLT:
                steps = Steps<float>(plane, index, scale_, lowest_, highest_);
                break;
            default: // AV_SAMPLE_FMT_DBL, the last that Handles admits
                steps = Steps<double>(plane, index, scale_, lowest_, highest_);
                break;
            }
        }
    }
}

int Requantizer::Emit(int64_t frames, uint8* out) {
    const size_t channels = size_t(channels_);
    const size_t block = size_t(kDitherBlockFrames) * channels;
    const size_t count = size_t(frames) * channels;
    const size_t sampleBytes = size_t(av_get_bytes_per_sample(output_));
    for (size_t begin = 0; begin < count; begin += block) {
        // The last block may be shorter, when Flush writes the remainder.
        const size_t size = std::min(block, count - begin);
        WriteBlock(pending_.data() + begin, size, out + begin * sampleBytes);
    }
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(count));
    return int(frames);
}

void Requantizer::WriteBlock(const double* samples, size_t count, uint8* out) {
    // 16-bit sound carried in S32 thus comes out unchanged, and digital silence stays silent.
    const bool exact = std::all_of(samples, samples + count,
                                   [](double steps) { return std::rint(steps) == steps; });
    for (size_t i = 0; i < count; ++i) {
        const double noise = exact ? 0.0 : Dither();
        // Rounds to the nearest step: 2.3 with noise 0.4 gives floor(3.2), 3. The clamp is needed
        // again because noise can lift 32767 to 32768, which int16_t cannot hold.
        const double rounded = std::clamp(std::floor(samples[i] + noise + 0.5), lowest_, highest_);
        if (output_ == AV_SAMPLE_FMT_U8) {
            // Unsigned 8-bit sound is centred on 128: -128 becomes 0 and 127 becomes 255.
            out[i] = uint8(int(rounded) + 128);
        } else {
            const int16_t sample = int16_t(rounded);
            std::memcpy(out + 2 * i, &sample, 2);
        }
    }
}

double Requantizer::Dither() {
    // splitmix64: 32 independent bits from each half of one step.
    noiseState_ += 0x9e3779b97f4a7c15ull;
    uint64_t bits = noiseState_;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ull;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebull;
    bits ^= bits >> 31;
    constexpr double kUnit = 1.0 / 4294967296.0;
    // The difference of two uniform values in [0, 1) has a triangular distribution between -1 and
    // 1 with mean zero, so the noise adds no offset.
    return double(bits >> 32) * kUnit - double(bits & 0xffffffffu) * kUnit;
}

} // namespace media_private
