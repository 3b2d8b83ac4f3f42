// SPDX-License-Identifier: GPL-3.0-or-later
// Sources deeper than 16 bits at 44,100 Hz: what 16 bits hold exactly (digital silence, 16-bit
// material in a deeper file) is stored bit for bit, and only real detail below the 16 bits is
// dithered, with a flat noise floor of half a step that does not depend on the signal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "Requantizer.h"

namespace {

namespace fs = std::filesystem;
using media_testing::DecodeFile;

constexpr int64_t kBlock = media_private::Requantizer::kDitherBlockFrames;

std::vector<int16_t> Shorts(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Little-endian 24-bit samples, as a WAV's data chunk holds them.
std::vector<uint8_t> Bytes24(const std::vector<int32_t>& samples) {
    std::vector<uint8_t> bytes;
    for (const int32_t sample : samples) {
        for (int shift = 0; shift < 24; shift += 8) {
            bytes.push_back(uint8_t(uint32_t(sample) >> shift));
        }
    }
    return bytes;
}

fs::path Write24(const std::string& name, const std::vector<int32_t>& samples) {
    audio_fixtures::WavHeader header;
    header.bitsPerSample = 24;
    const fs::path path = media_testing::SharedFolder() / (name + ".wav");
    audio_fixtures::WriteWav(path, header, Bytes24(samples));
    return path;
}

// The kit's 16-bit samples of a 24-bit source, against the source: the error in 16-bit steps.
std::vector<double> Errors(const std::vector<int32_t>& source, const fs::path& path) {
    const media_testing::Decoded decoded = DecodeFile(path);
    EXPECT_EQ(decoded.formatStatus, B_OK);
    const std::vector<int16_t> out = Shorts(decoded.pass.bytes);
    EXPECT_EQ(out.size(), source.size());
    std::vector<double> errors(std::min(out.size(), source.size()));
    for (size_t i = 0; i < errors.size(); ++i) {
        errors[i] = out[i] - source[i] / 256.0;
    }
    return errors;
}

// Two tones, one per channel, interleaved, within -0.45 .. 0.45 of full scale.
std::vector<double> Tones(int64_t frames) {
    std::vector<double> samples;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100.0;
        samples.push_back(0.45 * std::sin(2 * M_PI * 441.3 * t));
        samples.push_back(0.45 * std::sin(2 * M_PI * 1234.7 * t + 1.0));
    }
    return samples;
}

double Rms(const std::vector<double>& values, size_t begin, size_t end, size_t stride = 1) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = begin; i < end; i += stride) {
        sum += values[i] * values[i];
        ++count;
    }
    return std::sqrt(sum / double(count));
}

double Mean(const std::vector<double>& values, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) {
        sum += values[i];
    }
    return sum / double(end - begin);
}

// A 16-bit source converted into a deeper file by the ffmpeg command line, which widens 16-bit
// samples exactly (shifted up, or divided by 32,768 into float).
struct Deeper {
    const char* name;
    const char* file;
    std::vector<std::string> codec;
};

struct Material {
    const char* name;
    bool silence;
};

struct ExactCase {
    Material material;
    Deeper deeper;
};

// Shown in the test's output instead of the bytes of the case.
void PrintTo(const ExactCase& test, std::ostream* out) {
    *out << test.material.name << " in " << test.deeper.name;
}

class SixteenBitsInADeeperFile : public testing::TestWithParam<ExactCase> {};

TEST_P(SixteenBitsInADeeperFile, IsStoredBitForBit) {
    const ExactCase& test = GetParam();
    fs::path source = media_testing::SharedFixture(audio_fixtures::Kind::Stereo16).path;
    if (test.material.silence) {
        source = media_testing::SharedFolder() / "silence16.wav";
        audio_fixtures::WriteWav(source, {}, std::vector<uint8_t>(44100 * 4, 0));
    }
    const fs::path path =
        media_testing::SharedFolder() / (std::string(test.material.name) + "_" + test.deeper.file);
    std::vector<std::string> command = {"ffmpeg", "-v", "error",        "-nostdin",
                                        "-y",     "-i", source.string()};
    command.insert(command.end(), test.deeper.codec.begin(), test.deeper.codec.end());
    command.push_back(path.string());
    ASSERT_EQ(audio_fixtures::RunProgram(command), 0);

    const media_testing::Decoded decoded = DecodeFile(path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    const std::vector<uint8_t> original = audio_fixtures::WavData(source);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(decoded.announced, int64_t(original.size() / 4));
    EXPECT_TRUE(decoded.pass.bytes == original) << "not the 16-bit original";
}

const Material kMaterials[] = {{"silence", true}, {"sound", false}};
const Deeper kDeeper[] = {
    {"wav_24_bit", "s24.wav", {"-c:a", "pcm_s24le"}},
    {"wav_32_bit", "s32.wav", {"-c:a", "pcm_s32le"}},
    {"wav_float", "f32.wav", {"-c:a", "pcm_f32le"}},
    {"wav_double", "f64.wav", {"-c:a", "pcm_f64le"}},
    {"aiff_24_bit", "s24.aiff", {"-c:a", "pcm_s24be"}},
    {"caf_float", "f32.caf", {"-c:a", "pcm_f32le"}},
    {"flac_24_bit", "s24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}},
    // decoded into planes, one per channel
    {"wavpack_32_bit", "s32.wv", {"-c:a", "wavpack", "-sample_fmt", "s32p"}},
};

std::vector<ExactCase> ExactCases() {
    std::vector<ExactCase> cases;
    for (const Material& material : kMaterials) {
        for (const Deeper& deeper : kDeeper) {
            cases.push_back({material, deeper});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, SixteenBitsInADeeperFile, testing::ValuesIn(ExactCases()),
                         [](const testing::TestParamInfo<ExactCase>& row) {
                             return std::string(row.param.material.name) + "_in_" +
                                    row.param.deeper.name;
                         });

// Lossy decoders deliver float; their digital silence is exact zeros, and stays silent.
TEST(DitheredDetail, LossySilenceStaysSilent) {
    const fs::path silence = media_testing::SharedFolder() / "lossy_silence16.wav";
    audio_fixtures::WriteWav(silence, {}, std::vector<uint8_t>(44100 * 4, 0));
    const std::vector<std::vector<std::string>> encodings = {
        {"libmp3lame", "silence.mp3"}, {"libvorbis", "silence.ogg"}, {"aac", "silence.m4a"}};
    for (const std::vector<std::string>& encoding : encodings) {
        SCOPED_TRACE(encoding[1]);
        const fs::path path = media_testing::SharedFolder() / encoding[1];
        ASSERT_EQ(
            audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                        silence.string(), "-c:a", encoding[0], path.string()}),
            0);
        const media_testing::Decoded decoded = DecodeFile(path);
        ASSERT_EQ(decoded.formatStatus, B_OK);
        ASSERT_GE(decoded.pass.bytes.size(), 44100u * 4);
        EXPECT_EQ(std::count(decoded.pass.bytes.begin(), decoded.pass.bytes.end(), 0),
                  ptrdiff_t(decoded.pass.bytes.size()));
    }
}

// Little-endian float samples, as a WAV of format 3 holds them.
std::vector<uint8_t> FloatBytes(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Silence stays silent whatever the rate and the decoder: exact zeros of a deep source resampled,
// a floor of values within half a 16-bit step of zero at the bank's rate and resampled, and the
// digital silence of lossy codecs whose sound is resampled from 48,000 Hz.
TEST(DitheredDetail, SilenceStaysSilentWhenResampled) {
    const fs::path folder = media_testing::SharedFolder();
    std::vector<fs::path> sources;
    audio_fixtures::WavHeader deep;
    deep.bitsPerSample = 24;
    deep.rate = 48000;
    sources.push_back(folder / "zeros24_48000.wav");
    audio_fixtures::WriteWav(sources.back(), deep, std::vector<uint8_t>(48000 * 6, 0));
    // 24-bit values up to 127 of the 256 that make one 16-bit step.
    std::vector<int32_t> floor24;
    for (int i = 0; i < 2 * 44100; ++i) {
        floor24.push_back((i * 37 % 255) - 127);
    }
    sources.push_back(Write24("floor24_44100", floor24));
    std::vector<float> floorFloat;
    for (int i = 0; i < 2 * 48000; ++i) {
        floorFloat.push_back(float(1e-5 * std::sin(i * 0.01))); // a third of a step at most
    }
    audio_fixtures::WavHeader real;
    real.bitsPerSample = 32;
    real.formatTag = 3;
    real.rate = 48000;
    sources.push_back(folder / "floor_float_48000.wav");
    audio_fixtures::WriteWav(sources.back(), real, FloatBytes(floorFloat));
    audio_fixtures::WavHeader plain;
    plain.rate = 48000;
    const fs::path zeros = folder / "zeros16_48000.wav";
    audio_fixtures::WriteWav(zeros, plain, std::vector<uint8_t>(48000 * 4, 0));
    const std::vector<std::vector<std::string>> encodings = {{"ac3", "silence48000.ac3"},
                                                             {"libopus", "silence48000.opus"},
                                                             {"libmp3lame", "silence48000.mp3"}};
    for (const std::vector<std::string>& encoding : encodings) {
        sources.push_back(folder / encoding[1]);
        ASSERT_EQ(audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                              zeros.string(), "-c:a", encoding[0],
                                              sources.back().string()}),
                  0);
    }
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.filename().string());
        const media_testing::Decoded decoded = DecodeFile(source);
        ASSERT_EQ(decoded.formatStatus, B_OK);
        ASSERT_GE(decoded.pass.bytes.size(), 44100u * 4);
        EXPECT_EQ(std::count(decoded.pass.bytes.begin(), decoded.pass.bytes.end(), 0),
                  ptrdiff_t(decoded.pass.bytes.size()));
    }
}

// Detail below 16 bits that is resampled is dithered as at the bank's rate: what is not the
// tone is half a step rms (rounding alone would leave 0.29), with no mean.
TEST(DitheredDetail, ResampledDetailIsDithered) {
    std::vector<int32_t> source;
    constexpr int kRate = 48000;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double value = 0.3 * std::sin(2 * M_PI * 997.0 * i / kRate);
        source.push_back(int32_t(std::lrint(value * 8388607.0)));
        source.push_back(int32_t(std::lrint(-value * 8388607.0)));
    }
    audio_fixtures::WavHeader header;
    header.bitsPerSample = 24;
    header.rate = kRate;
    const fs::path path = media_testing::SharedFolder() / "tone24_48000.wav";
    audio_fixtures::WriteWav(path, header, Bytes24(source));
    const media_testing::Decoded decoded = DecodeFile(path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    const std::vector<int16_t> out = Shorts(decoded.pass.bytes);
    ASSERT_EQ(out.size(), size_t(2 * 2 * 44100));
    // Against ffmpeg's own soxr conversion of the same file to float, at the kit's settings.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(audio_fixtures::RunProgram(
                  {"ffmpeg", "-v", "fatal", "-nostdin", "-i", path.string(), "-af",
                   "aresample=44100:resampler=soxr:precision=28:internal_sample_fmt=fltp", "-f",
                   "f32le", "-"},
                  &bytes),
              0);
    std::vector<float> reference(bytes.size() / 4);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
    ASSERT_EQ(reference.size(), out.size());
    std::vector<double> errors;
    for (size_t i = 0; i < out.size(); ++i) {
        errors.push_back(out[i] - double(reference[i]) * 32768.0);
    }
    const double rms = Rms(errors, 0, errors.size());
    std::printf("[dither] 24-bit tone resampled from 48,000 Hz: error %.4f steps rms\n", rms);
    EXPECT_NEAR(rms, 0.5, 0.05);
    EXPECT_NEAR(Mean(errors, 0, errors.size()), 0.0, 0.02);
}

// A slow 24-bit ramp passes every position between two 16-bit steps evenly, in both channels
// (one rising, one falling): the error is half a step rms at each of those positions (so it
// does not follow the signal), has no mean, and is white (no correlation from one sample to the
// next, nor between the channels).
TEST(DitheredDetail, HasAFlatFloorOfHalfAStep) {
    constexpr int64_t kFrames = 200000;
    std::vector<int32_t> source;
    for (int64_t i = 0; i < kFrames; ++i) {
        source.push_back(int32_t(-4000000 + 37 * i));
        source.push_back(int32_t(3000000 - 53 * i));
    }
    const std::vector<double> errors = Errors(source, Write24("ramp24", source));
    ASSERT_EQ(errors.size(), source.size());

    const double rms = Rms(errors, 0, errors.size());
    std::printf("[dither] 24-bit ramp: error %.4f steps rms, mean %+.5f\n", rms,
                Mean(errors, 0, errors.size()));
    EXPECT_NEAR(rms, 0.5, 0.02);
    EXPECT_NEAR(Mean(errors, 0, errors.size()), 0.0, 0.01);
    double largest = 0;
    for (const double error : errors) {
        largest = std::max(largest, std::abs(error));
    }
    EXPECT_LT(largest, 1.5);

    // By where the exact value lies between two steps, in eighths.
    std::vector<double> byPosition[8];
    for (size_t i = 0; i < errors.size(); ++i) {
        byPosition[(uint32_t(source[i]) & 0xff) >> 5].push_back(errors[i]);
    }
    for (const std::vector<double>& errorsThere : byPosition) {
        EXPECT_NEAR(Rms(errorsThere, 0, errorsThere.size()), 0.5, 0.02);
    }

    for (size_t channel = 0; channel < 2; ++channel) {
        for (size_t lag = 1; lag <= size_t(2 * kBlock); ++lag) {
            double product = 0;
            double power = 0;
            for (size_t i = channel; i + 2 * lag < errors.size(); i += 2) {
                product += errors[i] * errors[i + 2 * lag];
                power += errors[i] * errors[i];
            }
            EXPECT_LT(std::abs(product / power), 0.012) << "channel " << channel << " lag " << lag;
        }
    }
    double across = 0;
    for (size_t i = 0; i < errors.size(); i += 2) {
        across += errors[i] * errors[i + 1];
    }
    EXPECT_LT(std::abs(across / (rms * rms * double(kFrames))), 0.012);
}

// One 24-bit file whose sound goes from 16-bit material to material with real detail below 16
// bits and back, in sections of odd lengths: each exact section is stored exactly, but for at
// most a block's frames next to detail; each detailed section is dithered; and the change of
// mode leaves no trace (no offset, no sample further from the exact value than the dither
// reaches).
TEST(DitheredDetail, ComesAndGoesWithTheDetail) {
    const int64_t sections[] = {3001, 4999, 2003, 7001, 1009, 6007, 2500};
    int64_t frames = 0;
    for (const int64_t length : sections) {
        frames += length;
    }
    const std::vector<double> sound = Tones(frames);
    std::vector<int32_t> source(sound.size());
    std::vector<int64_t> starts;
    int64_t start = 0;
    for (size_t section = 0; section < std::size(sections); ++section) {
        starts.push_back(start);
        const bool detailed = section % 2 == 1;
        for (int64_t frame = start; frame < start + sections[section]; ++frame) {
            for (size_t i = size_t(2 * frame); i < size_t(2 * frame + 2); ++i) {
                source[i] = detailed ? int32_t(std::lrint(sound[i] * 8388607.0))
                                     : int32_t(std::lrint(sound[i] * 32767.0)) * 256;
            }
        }
        start += sections[section];
    }
    const std::vector<double> errors = Errors(source, Write24("sections24", source));
    ASSERT_EQ(errors.size(), source.size());

    for (size_t section = 0; section < std::size(sections); ++section) {
        SCOPED_TRACE(section);
        const size_t begin = size_t(2 * starts[section]);
        const size_t end = size_t(2 * (starts[section] + sections[section]));
        if (section % 2 == 1) {
            EXPECT_NEAR(Rms(errors, begin, end), 0.5, 0.05);
            EXPECT_NEAR(Mean(errors, begin, end), 0.0, 0.05);
            continue;
        }
        // The ends of the file have no detail beside them.
        const size_t from = section == 0 ? begin : begin + size_t(2 * kBlock);
        const size_t to = section + 1 == std::size(sections) ? end : end - size_t(2 * kBlock);
        size_t changed = 0;
        for (size_t i = from; i < to; ++i) {
            changed += errors[i] != 0;
        }
        EXPECT_EQ(changed, 0u);
    }
    for (size_t section = 1; section < std::size(sections); ++section) {
        const size_t edge = size_t(2 * starts[section]);
        EXPECT_NEAR(Mean(errors, edge - size_t(2 * kBlock), edge + size_t(2 * kBlock)), 0.0, 0.2)
            << "at the start of section " << section;
    }
    for (const double error : errors) {
        ASSERT_LT(std::abs(error), 1.5);
    }
}

// Unsigned 8-bit output follows the same rule one step coarser: 8-bit material in a 16-bit file
// comes out exactly, 16-bit detail dithered to within the dither's reach.
TEST(DitheredDetail, EightBitOutputKeepsEightBitMaterial) {
    const std::vector<int16_t> sound = audio_fixtures::Signal16(20000, 2, 44100);
    for (const bool coarse : {true, false}) {
        SCOPED_TRACE(coarse ? "8-bit material" : "16-bit detail");
        std::vector<uint8_t> data;
        std::vector<double> expected;
        for (const int16_t value : sound) {
            const int16_t sample = coarse ? int16_t(value & ~0xff) : value;
            data.push_back(uint8_t(uint16_t(sample)));
            data.push_back(uint8_t(uint16_t(sample) >> 8));
            expected.push_back(sample / 256.0 + 128);
        }
        const fs::path path =
            media_testing::SharedFolder() / (coarse ? "coarse8.wav" : "detail16.wav");
        audio_fixtures::WriteWav(path, {}, data);
        media_format request = media_testing::ShortAt44100();
        request.u.raw_audio.format = media_raw_audio_format::B_AUDIO_UCHAR;
        const media_testing::Decoded decoded = DecodeFile(path, request);
        ASSERT_EQ(decoded.formatStatus, B_OK);
        ASSERT_EQ(decoded.pass.bytes.size(), expected.size());
        size_t changed = 0;
        double largest = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const double error = decoded.pass.bytes[i] - expected[i];
            changed += error != 0;
            largest = std::max(largest, std::abs(error));
        }
        if (coarse) {
            EXPECT_EQ(changed, 0u);
        } else {
            EXPECT_GT(changed, expected.size() / 2);
            EXPECT_LT(largest, 1.5);
        }
    }
}

} // namespace
