// SPDX-License-Identifier: GPL-3.0-or-later
// What resampling does to the sound, measured: the content of converted 16-bit sources against
// an independent conversion, digital silence, distortion and noise, the rejection above the new
// Nyquist frequency and the response at the top of the passband.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace {

namespace fs = std::filesystem;
using audio_fixtures::Kind;
using media_testing::DecodeFile;

constexpr double kMinusOneDb = 0.8912509381337456; // -1 dBFS, as amplitude
constexpr int kOutputRate = 44100;

std::vector<int16_t> Shorts(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// A mono tone of frames at rate, faded in and out over fade frames (so that its start and end
// stay within its own band), written as a 16-bit or float WAV.
fs::path WriteTone(const std::string& name, int rate, int64_t frames, double frequency,
                   double amplitude, int64_t fade, bool asFloat) {
    std::vector<uint8_t> data;
    for (int64_t i = 0; i < frames; ++i) {
        double gain = 1;
        const int64_t edge = std::min(i, frames - 1 - i);
        if (edge < fade) {
            gain = 0.5 - 0.5 * std::cos(M_PI * double(edge) / double(fade));
        }
        const double value = gain * amplitude * std::sin(2 * M_PI * frequency * double(i) / rate);
        if (asFloat) {
            const float sample = float(value);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&sample);
            data.insert(data.end(), bytes, bytes + 4);
        } else {
            const auto sample = uint16_t(int16_t(std::lrint(value * 32767.0)));
            data.push_back(uint8_t(sample));
            data.push_back(uint8_t(sample >> 8));
        }
    }
    audio_fixtures::WavHeader header;
    header.rate = uint32_t(rate);
    header.channels = 1;
    header.bitsPerSample = asFloat ? 32 : 16;
    header.formatTag = asFloat ? 3 : 1;
    const fs::path path = media_testing::SharedFolder() / (name + ".wav");
    audio_fixtures::WriteWav(path, header, data);
    return path;
}

// The least-squares fit of a tone of the given frequency (and an offset) to samples[begin, end)
// at the output rate: its amplitude, and the power of what the fit leaves over.
struct ToneFit {
    double amplitude = 0;
    double residualPower = 0;
};

template <typename Sample>
ToneFit FitTone(const std::vector<Sample>& samples, double scale, double frequency, size_t begin,
                size_t end) {
    // Normal equations for y = a sin + b cos + c.
    double m[3][4] = {};
    for (size_t i = begin; i < end; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / kOutputRate;
        const double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
        const double y = double(samples[i]) * scale;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] += basis[r] * basis[c];
            }
            m[r][3] += basis[r] * y;
        }
    }
    for (int pivot = 0; pivot < 3; ++pivot) {
        for (int r = 0; r < 3; ++r) {
            if (r != pivot) {
                const double factor = m[r][pivot] / m[pivot][pivot];
                for (int c = 0; c < 4; ++c) {
                    m[r][c] -= factor * m[pivot][c];
                }
            }
        }
    }
    const double a = m[0][3] / m[0][0];
    const double b = m[1][3] / m[1][1];
    const double c = m[2][3] / m[2][2];
    double residual = 0;
    for (size_t i = begin; i < end; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / kOutputRate;
        const double error =
            double(samples[i]) * scale - (a * std::sin(phase) + b * std::cos(phase) + c);
        residual += error * error;
    }
    return {std::hypot(a, b), residual / double(end - begin)};
}

media_format FloatAt44100() {
    media_format format = media_testing::ShortAt44100();
    format.u.raw_audio.format = media_raw_audio_format::B_AUDIO_FLOAT;
    return format;
}

// The ffmpeg command line's soxr conversion at the kit's precision, to 16-bit at 44,100 Hz, with
// the given internal sample format.
std::vector<int16_t> ConvertWithFfmpeg(const fs::path& path, const std::string& internal) {
    std::vector<uint8_t> bytes;
    const int status = audio_fixtures::RunProgram(
        {"ffmpeg", "-v", "fatal", "-nostdin", "-i", path.string(), "-af",
         "aresample=44100:resampler=soxr:precision=28:internal_sample_fmt=" + internal, "-f",
         "s16le", "-"},
        &bytes);
    EXPECT_EQ(status, 0);
    return Shorts(bytes);
}

class Resampled16Bit : public testing::TestWithParam<Kind> {};

// No dither on a source that loses nothing, and the resampler's full precision: every sample
// within one step of ffmpeg's soxr conversion, in float and in double.
TEST_P(Resampled16Bit, MatchesAnIndependentConversion) {
    const fs::path& path = media_testing::SharedFixture(GetParam()).path;
    const std::vector<int16_t> delivered = Shorts(DecodeFile(path).pass.bytes);
    ASSERT_FALSE(delivered.empty());
    for (const char* internal : {"fltp", "dblp"}) {
        SCOPED_TRACE(internal);
        const std::vector<int16_t> reference = ConvertWithFfmpeg(path, internal);
        ASSERT_EQ(delivered.size(), reference.size());
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < delivered.size(); ++i) {
            const int difference = std::abs(delivered[i] - reference[i]);
            largest = std::max(largest, difference);
            differing += difference != 0;
        }
        EXPECT_LE(largest, 1);
        std::printf("[quality] %s against soxr %s: largest difference %d, %zu of %zu differ\n",
                    audio_fixtures::Name(GetParam()).c_str(), internal, largest, differing,
                    delivered.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Resampled16Bit,
                         testing::Values(Kind::Rate48000, Kind::Rate22050),
                         [](const testing::TestParamInfo<Kind>& row) {
                             return audio_fixtures::Name(row.param);
                         });

TEST(ResamplingQuality, SixteenBitSilenceStaysSilent) {
    for (const int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        const fs::path path =
            WriteTone("silence" + std::to_string(rate), rate, rate, 1000, 0, 0, false);
        const media_testing::Decoded decoded = DecodeFile(path);
        ASSERT_EQ(decoded.announced, kOutputRate);
        const std::vector<int16_t> samples = Shorts(decoded.pass.bytes);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), ptrdiff_t(kOutputRate));
    }
}

// THD+N of a full-band measurement: all that is not the tone, against the tone.
TEST(ResamplingQuality, SineAt48000KeepsItsPurity) {
    const fs::path path = WriteTone("sine1k", 48000, 96000, 1000, kMinusOneDb, 480, false);
    const std::vector<int16_t> out = Shorts(DecodeFile(path).pass.bytes);
    ASSERT_EQ(out.size(), size_t(2 * kOutputRate));
    const ToneFit fit = FitTone(out, 1.0 / 32768, 1000, 2000, out.size() - 2000);
    const double thdPlusNoise =
        10 * std::log10(fit.residualPower / (fit.amplitude * fit.amplitude / 2));
    std::printf("[quality] 1 kHz at -1 dBFS, 48,000 Hz 16-bit: THD+N %.2f dB\n", thdPlusNoise);
    EXPECT_LE(thdPlusNoise, -92.0);
    EXPECT_NEAR(20 * std::log10(fit.amplitude), -1.0, 0.01);
}

// A tone above 22,050 Hz has no place at 44,100 Hz: what is left of it, and of the resampler's
// own arithmetic, in float.
TEST(ResamplingQuality, ToneAboveTheNewNyquistIsRejected) {
    const fs::path path = WriteTone("tone23k", 48000, 96000, 23000, kMinusOneDb, 4800, true);
    const std::vector<float> out = Floats(DecodeFile(path, FloatAt44100()).pass.bytes);
    ASSERT_EQ(out.size(), size_t(2 * kOutputRate));
    double power = 0;
    const size_t begin = 8000;
    const size_t end = out.size() - 8000;
    for (size_t i = begin; i < end; ++i) {
        power += double(out[i]) * out[i];
    }
    // dBFS against a full-scale sine.
    const double level = 10 * std::log10(2 * power / double(end - begin));
    std::printf("[quality] 23 kHz at -1 dBFS, 48,000 Hz float: %.1f dBFS left\n", level);
    EXPECT_LT(level, -135.0);
}

TEST(ResamplingQuality, TwentyKilohertzPassesFlat) {
    const double amplitude = 0.5;
    const fs::path path = WriteTone("tone20k", 48000, 96000, 20000, amplitude, 480, false);
    const std::vector<int16_t> out = Shorts(DecodeFile(path).pass.bytes);
    ASSERT_EQ(out.size(), size_t(2 * kOutputRate));
    const ToneFit fit = FitTone(out, 1.0 / 32767, 20000, 2000, out.size() - 2000);
    const double gain = 20 * std::log10(fit.amplitude / amplitude);
    std::printf("[quality] 20 kHz, 48,000 Hz 16-bit: %+.4f dB\n", gain);
    EXPECT_NEAR(gain, 0.0, 0.01);
}

} // namespace
