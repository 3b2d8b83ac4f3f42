// SPDX-License-Identifier: GPL-3.0-or-later
// Float sources whose samples lie beyond full scale, or are not numbers at all: each bad sample
// is clipped where it stands (a NaN is silence), at the source's rate and through the
// resampler, and leaves the sound around it as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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
    float value;
    int16_t clipped; // what it becomes at the source's own rate, before dither
};

struct Case {
    Overload overload;
    int rate;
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

std::vector<int16_t> DecodeFloats(const std::vector<float>& samples, int rate,
                                  const std::string& name) {
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::filesystem::path path = media_testing::SharedFolder() / (name + ".wav");
    audio_fixtures::WavHeader header;
    header.rate = uint32_t(rate);
    header.bitsPerSample = 32;
    header.formatTag = 3;
    audio_fixtures::WriteWav(path, header, bytes);
    const media_testing::Decoded decoded = media_testing::DecodeFile(path);
    EXPECT_EQ(decoded.formatStatus, B_OK);
    std::vector<int16_t> out(decoded.pass.bytes.size() / 2);
    std::memcpy(out.data(), decoded.pass.bytes.data(), out.size() * 2);
    return out;
}

class Overloads : public testing::TestWithParam<Case> {};

TEST_P(Overloads, AreClippedWhereTheyStand) {
    const Case& test = GetParam();
    const std::string name = std::string(test.overload.name) + "_" + std::to_string(test.rate);
    const std::vector<float> clean = CleanSignal(test.rate);
    std::vector<float> bad = clean;
    for (const int64_t frame : kBadFrames) {
        bad[size_t(2 * frame)] = test.overload.value; // left channel only
    }
    const std::vector<int16_t> reference = DecodeFloats(clean, test.rate, name + "_clean");
    const std::vector<int16_t> out = DecodeFloats(bad, test.rate, name);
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

constexpr float kInf = std::numeric_limits<float>::infinity();
const Overload kOverloads[] = {
    {"one_and_a_half", 1.5f, 32767},
    {"two_to_the_16", 65536.0f, 32767},
    {"huge", 1e30f, 32767},
    {"plus_infinity", kInf, 32767},
    {"minus_infinity", -kInf, -32768},
    {"nan", std::numeric_limits<float>::quiet_NaN(), 0},
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const int rate : {44100, 48000}) {
        for (const Overload& overload : kOverloads) {
            cases.push_back({overload, rate});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FloatWav, Overloads, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.overload.name) + "_at_" +
                                    std::to_string(row.param.rate);
                         });

} // namespace
