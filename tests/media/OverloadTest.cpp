// SPDX-License-Identifier: GPL-3.0-or-later
// Float and double sources whose samples lie beyond full scale, or are not numbers at all: each
// bad sample is clipped where it stands (a NaN is silence), at the source's rate and through the
// resampler, and leaves the sound around it as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace {

constexpr int64_t kFrames = 20000;
constexpr double kAmplitude = 0.4;
// Where single bad samples sit (frames, far enough apart that what one does cannot reach the
// next): on a rising slope, on a negative half-wave and near the end.
constexpr int64_t kBadFrames[] = {3000, 9210, 17500};

struct Overload {
    const char* name;
    double value;
    int16_t clipped; // what it becomes at the source's own rate, before dither
};

enum class Samples { Float, Double };

struct Case {
    Overload overload;
    int rate;
    Samples samples;
};

std::vector<float> CleanSignal(int rate) {
    std::vector<float> samples(size_t(kFrames) * 2);
    for (int64_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / rate;
        samples[size_t(2 * i)] = float(kAmplitude * std::sin(2 * M_PI * 441.0 * t));
        samples[size_t(2 * i + 1)] = float(kAmplitude * std::sin(2 * M_PI * 1234.0 * t + 1.0));
    }
    return samples;
}

// The samples as a 32-bit or 64-bit float WAV, decoded by the kit.
std::vector<int16_t> Decode(const std::vector<float>& samples, Samples kind, int rate,
                            const std::string& name) {
    std::vector<uint8_t> bytes;
    if (kind == Samples::Float) {
        bytes.resize(samples.size() * 4);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    } else {
        // Double holds every float exactly, the overloads included.
        const std::vector<double> wide(samples.begin(), samples.end());
        bytes.resize(wide.size() * 8);
        std::memcpy(bytes.data(), wide.data(), bytes.size());
    }
    const std::filesystem::path path = media_testing::SharedFolder() / (name + ".wav");
    audio_fixtures::WavHeader header;
    header.rate = uint32_t(rate);
    header.bitsPerSample = kind == Samples::Float ? 32 : 64;
    header.formatTag = 3;
    audio_fixtures::WriteWav(path, header, bytes);
    const media_testing::Decoded decoded = media_testing::DecodeFile(path);
    EXPECT_EQ(decoded.formatStatus, B_OK);
    std::vector<int16_t> out(decoded.pass.bytes.size() / 2);
    std::memcpy(out.data(), decoded.pass.bytes.data(), out.size() * 2);
    return out;
}

// Shown in the test's output instead of the bytes of the case.
void PrintTo(const Case& test, std::ostream* out) {
    *out << (test.samples == Samples::Float ? "float " : "double ") << test.overload.name << " at "
         << test.rate;
}

class Overloads : public testing::TestWithParam<Case> {};

TEST_P(Overloads, AreClippedWhereTheyStand) {
    const Case& test = GetParam();
    const std::string name = std::string(test.overload.name) + "_" + std::to_string(test.rate) +
                             (test.samples == Samples::Float ? "_f32" : "_f64");
    const std::vector<float> clean = CleanSignal(test.rate);
    std::vector<float> bad = clean;
    for (const int64_t frame : kBadFrames) {
        bad[size_t(2 * frame)] = float(test.overload.value); // left channel only
    }
    const std::vector<int16_t> reference = Decode(clean, test.samples, test.rate, name + "_clean");
    const std::vector<int16_t> out = Decode(bad, test.samples, test.rate, name);
    ASSERT_EQ(out.size(), reference.size());
    ASSERT_GT(out.size(), 0u);

    // Where an output frame lies in source frames.
    const double scale = double(test.rate) / 44100.0;
    // A clipped sample is a step of one sample against the clean sound. Resampled, the filter
    // spreads it over two milliseconds or so (97 source frames measured), never further.
    const int64_t reach = test.rate == 44100 ? 0 : 128;
    const double clippedValue = test.overload.clipped / 32768.0;
    const auto nearestBad = [&](int64_t frame) {
        return *std::min_element(std::begin(kBadFrames), std::end(kBadFrames),
                                 [&](int64_t a, int64_t b) {
                                     return std::abs(double(frame) * scale - double(a)) <
                                            std::abs(double(frame) * scale - double(b));
                                 });
    };
    int64_t strayFrames = 0;
    int64_t againstSign = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        againstSign += test.overload.clipped >= 0 ? out[i] == -32768 : out[i] == 32767;
        const int64_t nearest = nearestBad(frame);
        const bool nearBad =
            i % 2 == 0 && std::abs(double(frame) * scale - double(nearest)) <= double(reach) + 1;
        const int difference = std::abs(out[i] - reference[i]);
        if (!nearBad) {
            strayFrames += difference > 1; // the filter's far tail may tip a rounding
            continue;
        }
        // Near a bad sample the sound moves by no more than the clipped step, filtered.
        const double step = std::abs(clippedValue - clean[size_t(2 * nearest)]) * 32768.0;
        EXPECT_LE(difference, 1.25 * step + 2) << "at frame " << frame;
    }
    EXPECT_EQ(strayFrames, 0) << "samples away from the bad ones changed";
    EXPECT_EQ(againstSign, 0) << "samples at full scale of the other sign";

    for (const int64_t frame : kBadFrames) {
        const double step = (clippedValue - clean[size_t(2 * frame)]) * 32768.0;
        if (test.rate == 44100) {
            // At the source's rate: the clipped value itself, within the dither.
            EXPECT_NEAR(out[size_t(2 * frame)], test.overload.clipped, 1) << "frame " << frame;
            continue;
        }
        // Resampled, the step still shows, in its direction, at nearly its size.
        const size_t at = size_t(std::lrint(double(frame) / scale));
        double largest = 0;
        for (size_t i = 2 * (at - 2); i <= 2 * (at + 2); i += 2) {
            const double moved = out[i] - reference[i];
            largest = std::abs(moved) > std::abs(largest) ? moved : largest;
        }
        EXPECT_NEAR(largest / step, 0.9, 0.15) << "frame " << frame;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const Overload kOverloads[] = {
    {"one_and_a_half", 1.5, 32767},
    {"two_to_the_16", 65536.0, 32767},
    {"huge", 1e30, 32767},
    {"plus_infinity", kInf, 32767},
    {"minus_infinity", -kInf, -32768},
    {"nan", std::numeric_limits<double>::quiet_NaN(), 0},
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Samples samples : {Samples::Float, Samples::Double}) {
        for (const int rate : {44100, 48000}) {
            for (const Overload& overload : kOverloads) {
                cases.push_back({overload, rate, samples});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FloatWavs, Overloads, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.samples == Samples::Float ? "float_"
                                                                                    : "double_") +
                                    row.param.overload.name + "_at_" +
                                    std::to_string(row.param.rate);
                         });

// A full-scale square wave, resampled: the filter's ringing overshoots full scale next to every
// edge, and is clipped there after resampling instead of wrapping round to the other sign.
TEST(ResampledOvershoot, IsClippedAfterResampling) {
    constexpr int kPeriod = 100; // frames of the source per cycle
    for (const int rate : {48000, 22050}) {
        for (const bool asFloat : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (asFloat ? " float" : " 16-bit"));
            const int64_t frames = 40 * kPeriod;
            std::vector<uint8_t> bytes;
            for (int64_t i = 0; i < frames; ++i) {
                const bool high = i % kPeriod < kPeriod / 2;
                for (int channel = 0; channel < 2; ++channel) {
                    if (asFloat) {
                        const float value = high ? 1.0f : -1.0f;
                        const auto* raw = reinterpret_cast<const uint8_t*>(&value);
                        bytes.insert(bytes.end(), raw, raw + 4);
                    } else {
                        const uint16_t value = high ? 0x7fff : 0x8000;
                        bytes.push_back(uint8_t(value));
                        bytes.push_back(uint8_t(value >> 8));
                    }
                }
            }
            audio_fixtures::WavHeader header;
            header.rate = uint32_t(rate);
            header.bitsPerSample = asFloat ? 32 : 16;
            header.formatTag = asFloat ? 3 : 1;
            const std::filesystem::path path =
                media_testing::SharedFolder() /
                ("square" + std::to_string(rate) + (asFloat ? "f" : "i") + ".wav");
            audio_fixtures::WriteWav(path, header, bytes);
            const media_testing::Decoded decoded = media_testing::DecodeFile(path);
            ASSERT_EQ(decoded.formatStatus, B_OK);
            std::vector<int16_t> out(decoded.pass.bytes.size() / 2);
            std::memcpy(out.data(), decoded.pass.bytes.data(), out.size() * 2);
            ASSERT_GT(out.size(), size_t(frames));

            const double scale = double(rate) / 44100.0;
            int64_t wrongSign = 0;
            int64_t clippedHigh = 0;
            int64_t clippedLow = 0;
            // The first and last cycles hold the filter's run-in and run-out.
            for (size_t i = 0; i < out.size(); ++i) {
                const double at = double(i / 2) * scale;
                const double phase = std::fmod(at, kPeriod);
                const double fromEdge =
                    std::min({phase, std::abs(phase - kPeriod / 2.0), kPeriod - phase});
                if (at < kPeriod || at > double(frames - kPeriod) || fromEdge < 3) {
                    continue;
                }
                const bool high = phase < kPeriod / 2.0;
                wrongSign += high ? out[i] <= 0 : out[i] >= 0;
                clippedHigh += out[i] == 32767;
                clippedLow += out[i] == -32768;
            }
            EXPECT_EQ(wrongSign, 0);
            // The overshoot was there, and met full scale on both sides.
            EXPECT_GT(clippedHigh, 0);
            EXPECT_GT(clippedLow, 0);
        }
    }
}

} // namespace
