// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-level properties of the decoded sound: lossless sources come out bit-exact, conversion
// is repeatable, and restarting from a frame gives exactly the frames of the first pass.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"

namespace {

using audio_fixtures::Kind;
using media_testing::DecodeFile;
using media_testing::RefFor;
using media_testing::SharedFixture;
using media_testing::ShortAt44100;

TEST(ExactDecoding, Stereo16At44100PassesThroughBitExact) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::Stereo16);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    EXPECT_EQ(decoded.pass.bytes, audio_fixtures::WavData(fixture.path));
    EXPECT_EQ(decoded.pass.bytes,
              audio_fixtures::SignalBytes16(fixture.frames, fixture.channels, fixture.rate));
}

TEST(ExactDecoding, MonoStaysOneChannelBitExact) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::Mono16);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    EXPECT_EQ(decoded.format.u.raw_audio.channel_count, 1u);
    EXPECT_EQ(decoded.pass.bytes, audio_fixtures::SignalBytes16(fixture.frames, 1, 44100));
}

TEST(ExactDecoding, WavAndFlacOfOneSoundDecodeAlike) {
    const media_testing::Decoded wav = DecodeFile(SharedFixture(Kind::Stereo16).path);
    const media_testing::Decoded flac = DecodeFile(SharedFixture(Kind::Flac).path);
    ASSERT_FALSE(wav.pass.bytes.empty());
    EXPECT_EQ(flac.pass.bytes, wav.pass.bytes);
}

// A 24-bit source loses its lowest bits with triangular dither: every sample stays within the
// dither's reach of the exact value, and lies more than half a step from it, above and below,
// far more often than rounding or truncation would allow (never).
TEST(ExactDecoding, DeeperSourceIsDitheredTo16Bits) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::Int24);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);
    const std::vector<uint8_t> source =
        audio_fixtures::SignalBytes24(fixture.frames, fixture.channels, fixture.rate);
    const size_t samples = source.size() / 3;
    ASSERT_EQ(decoded.pass.bytes.size() / 2, samples);
    double largestError = 0;
    size_t farAbove = 0;
    size_t farBelow = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int32_t wide =
            int32_t(uint32_t(source[3 * i]) << 8 | uint32_t(source[3 * i + 1]) << 16 |
                    uint32_t(source[3 * i + 2]) << 24) >>
            8;
        const int16_t delivered = int16_t(uint16_t(decoded.pass.bytes[2 * i]) |
                                          uint16_t(decoded.pass.bytes[2 * i + 1]) << 8);
        const double error = delivered - wide / 256.0;
        largestError = std::max(largestError, std::abs(error));
        farAbove += error > 0.5;
        farBelow += error < -0.5;
    }
    EXPECT_LE(largestError, 2.0);
    EXPECT_GT(farAbove, samples / 20);
    EXPECT_GT(farBelow, samples / 20);
}

// A small buffer makes nearly every decoded frame straddle two reads.
TEST(ExactDecoding, SmallBuffersDeliverTheSameSound) {
    for (const Kind kind : {Kind::Stereo16, Kind::Rate48000, Kind::Mp3Gapless}) {
        SCOPED_TRACE(audio_fixtures::Name(kind));
        const media_testing::Decoded large = DecodeFile(SharedFixture(kind).path);
        media_format request = ShortAt44100();
        request.u.raw_audio.buffer_size = 1002; // rounded down to 250 stereo frames
        const media_testing::Decoded small = DecodeFile(SharedFixture(kind).path, request);
        ASSERT_EQ(small.formatStatus, B_OK);
        EXPECT_EQ(small.format.u.raw_audio.buffer_size, 1000u);
        EXPECT_TRUE(small.pass.withinBuffer);
        EXPECT_GT(small.pass.reads, large.pass.reads);
        EXPECT_EQ(small.pass.bytes, large.pass.bytes);
        EXPECT_EQ(small.announced, large.announced);
    }
}

class Repeatable : public testing::TestWithParam<Kind> {};

// The same track after SeekToFrame(0), and the file opened afresh, give the first pass's bytes:
// resampling, dither and the decoders' skipped frames included.
TEST_P(Repeatable, SecondPassesEqualTheFirst) {
    const entry_ref ref = RefFor(SharedFixture(GetParam()).path);
    BMediaFile file(&ref);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    media_format format = ShortAt44100();
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    const int64 announced = track->CountFrames();
    const media_testing::Pass first = media_testing::ReadToEnd(*track, format);
    ASSERT_EQ(media_testing::FramesIn(first.bytes, format), announced);
    ASSERT_GT(announced, 0);

    int64 frame = 0;
    ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
    EXPECT_EQ(frame, 0);
    const media_testing::Pass again = media_testing::ReadToEnd(*track, format);
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(again.end, B_LAST_BUFFER_ERROR);
    EXPECT_EQ(media_private::CorrectionsOf(*track).padded, 0);
    EXPECT_EQ(media_private::CorrectionsOf(*track).dropped, 0);

    const media_testing::Decoded fresh = DecodeFile(SharedFixture(GetParam()).path);
    EXPECT_EQ(fresh.pass.bytes, first.bytes);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Repeatable,
                         testing::Values(Kind::Stereo16, Kind::Flac, Kind::Mp3Gapless, Kind::Vorbis,
                                         Kind::Opus, Kind::AacM4a, Kind::Rate48000, Kind::Rate22050,
                                         Kind::Int24, Kind::Float32),
                         [](const testing::TestParamInfo<Kind>& test) {
                             return audio_fixtures::Name(test.param);
                         });

TEST(ExactDecoding, SeekingToAFrameDeliversTheRestOfTheFirstPass) {
    // Int24: the dither decides per block counted from the first frame, as in the first pass.
    for (const Kind kind : {Kind::Flac, Kind::Rate48000, Kind::Int24}) {
        SCOPED_TRACE(audio_fixtures::Name(kind));
        const media_testing::Decoded whole = DecodeFile(SharedFixture(kind).path);
        const entry_ref ref = RefFor(SharedFixture(kind).path);
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        ASSERT_NE(track, nullptr);
        media_format format = ShortAt44100();
        ASSERT_EQ(track->DecodedFormat(&format), B_OK);
        // Read a little first, so that the seek goes back as well as forward.
        std::vector<uint8_t> buffer(format.u.raw_audio.buffer_size);
        int64 frames = 0;
        ASSERT_EQ(track->ReadFrames(buffer.data(), &frames), B_OK);

        int64 frame = 12345;
        ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
        EXPECT_EQ(frame, 12345);
        const media_testing::Pass rest = media_testing::ReadToEnd(*track, format);
        const size_t offset = size_t(frame) * 4;
        ASSERT_GT(whole.pass.bytes.size(), offset);
        EXPECT_TRUE(std::equal(rest.bytes.begin(), rest.bytes.end(),
                               whole.pass.bytes.begin() + long(offset), whole.pass.bytes.end()));
        EXPECT_EQ(rest.bytes.size(), whole.pass.bytes.size() - offset);
    }
}

// Other requests are honoured too: wildcards keep the file's own rate, and the sample format
// asked for is delivered.
TEST(ExactDecoding, OtherRequestsAreHonoured) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::Rate48000);
    const media_testing::Decoded wildcard = DecodeFile(fixture.path, media_format());
    ASSERT_EQ(wildcard.formatStatus, B_OK);
    EXPECT_EQ(wildcard.format.u.raw_audio.frame_rate, 48000.0f);
    EXPECT_EQ(wildcard.format.u.raw_audio.format, media_raw_audio_format::B_AUDIO_SHORT);
    EXPECT_EQ(wildcard.announced, fixture.frames);
    EXPECT_EQ(wildcard.pass.bytes,
              audio_fixtures::SignalBytes16(fixture.frames, fixture.channels, fixture.rate));

    media_format asFloat = ShortAt44100();
    asFloat.u.raw_audio.format = media_raw_audio_format::B_AUDIO_FLOAT;
    const media_testing::Decoded floats = DecodeFile(fixture.path, asFloat);
    ASSERT_EQ(floats.formatStatus, B_OK);
    EXPECT_EQ(floats.format.u.raw_audio.format, media_raw_audio_format::B_AUDIO_FLOAT);
    EXPECT_EQ(floats.format.u.raw_audio.frame_rate, 44100.0f);
    EXPECT_EQ(floats.pass.bytes.size(), size_t(floats.announced) * 8);
    EXPECT_EQ(floats.corrections.padded + floats.corrections.dropped, 0);
}

} // namespace
