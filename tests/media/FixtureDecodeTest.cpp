// SPDX-License-Identifier: GPL-3.0-or-later
// Every decodable fixture through the kit as the application uses it: 16-bit at 44,100 Hz
// negotiated, the length announced before reading equal to what is read and to an independent
// decode by the ffmpeg command line (or, where the file names the encoder's padding, which the
// command line keeps, to the source's length), no frame padded or dropped to get there.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace {

using audio_fixtures::Kind;
using media_testing::DecodeFile;
using media_testing::SharedFixture;

struct Row {
    Kind kind;
    int channels;
    // Frames a 44,100 Hz decode of the source holds when the container stores it losslessly
    // (its rate converted and rounded half up), or where the file states it; -1 for the other
    // lossy codecs.
    int64_t sourceFrames;
    bool ffmpegKeepsPadding = false; // the file states padding that the ffmpeg tool keeps
};

std::string RowName(const testing::TestParamInfo<Row>& info) {
    return audio_fixtures::Name(info.param.kind);
}

class FixtureDecode : public testing::TestWithParam<Row> {};

TEST_P(FixtureDecode, DeliversTheAnnouncedLengthIn16BitAt44100) {
    const Row& row = GetParam();
    const audio_fixtures::Fixture& fixture = SharedFixture(row.kind);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);

    ASSERT_EQ(decoded.initStatus, B_OK);
    ASSERT_TRUE(decoded.hasTrack);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    const media_raw_audio_format& raw = decoded.format.u.raw_audio;
    EXPECT_EQ(decoded.format.type, B_MEDIA_RAW_AUDIO);
    EXPECT_EQ(raw.format, media_raw_audio_format::B_AUDIO_SHORT);
    EXPECT_EQ(raw.frame_rate, 44100.0f);
    EXPECT_EQ(raw.channel_count, uint32(row.channels));
    EXPECT_EQ(raw.byte_order, B_MEDIA_LITTLE_ENDIAN);
    const size_t frameBytes = size_t(row.channels) * 2;
    EXPECT_GE(raw.buffer_size, 16 * 1024u);
    EXPECT_EQ(raw.buffer_size % frameBytes, 0u);

    const media_testing::Pass& pass = decoded.pass;
    EXPECT_TRUE(pass.withinBuffer);
    EXPECT_TRUE(pass.headersAgree);
    EXPECT_EQ(pass.end, B_LAST_BUFFER_ERROR);
    const int64_t delivered = media_testing::FramesIn(pass.bytes, decoded.format);
    const int64_t independent = audio_fixtures::FramesDecodedByFfmpeg(fixture.path, row.channels);
    std::printf("[counts] %s announced=%lld delivered=%lld ffmpeg=%lld\n",
                audio_fixtures::Name(row.kind).c_str(), static_cast<long long>(decoded.announced),
                static_cast<long long>(delivered), static_cast<long long>(independent));
    EXPECT_EQ(delivered, decoded.announced);
    if (row.ffmpegKeepsPadding) {
        EXPECT_GT(independent, decoded.announced);
    } else {
        EXPECT_EQ(decoded.announced, independent);
    }
    if (row.sourceFrames >= 0) {
        EXPECT_EQ(decoded.announced, row.sourceFrames);
    }
    EXPECT_EQ(decoded.corrections.padded, 0);
    EXPECT_EQ(decoded.corrections.dropped, 0);
    EXPECT_NEAR(double(decoded.duration), double(decoded.announced) * 1e6 / 44100.0, 1.0);
}

// 54,421 x 44,100 / 48,000 = 49,999.29 and 25,001 x 2.
const Row kRows[] = {
    {Kind::Stereo16, 2, audio_fixtures::kSourceFrames},
    {Kind::Mono16, 1, audio_fixtures::kSourceFrames},
    {Kind::Flac, 2, audio_fixtures::kSourceFrames},
    {Kind::Mp3Gapless, 2, -1},
    {Kind::Mp3Plain, 2, -1},
    {Kind::Vorbis, 2, -1},
    {Kind::Opus, 2, -1},
    {Kind::AacM4a, 2, audio_fixtures::kSourceFrames, true},
    {Kind::Rate48000, 2, 49999},
    {Kind::Rate22050, 2, 2 * audio_fixtures::kFrames22050},
    {Kind::Int24, 2, audio_fixtures::kSourceFrames},
    {Kind::Float32, 2, audio_fixtures::kSourceFrames},
    {Kind::Empty, 2, 0},
    {Kind::OneFrame, 2, 1},
    {Kind::ThreeChannels, 3, audio_fixtures::kSourceFrames},
    {Kind::ClaimsHugeLength, 2, 1000},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecode, testing::ValuesIn(kRows), RowName);

// The same sound in containers and codecs beyond the fixtures: where packet timestamps count
// milliseconds, where a container shortens the last packet without telling the decoder, and
// codecs whose length only a decode tells.
struct Transcoded {
    const char* file;
    std::vector<std::string> encoder; // ffmpeg's output options
};

class OtherFormats : public testing::TestWithParam<Transcoded> {};

TEST_P(OtherFormats, AnnounceWhatTheyDeliver) {
    const std::filesystem::path path = media_testing::SharedFolder() / GetParam().file;
    std::vector<std::string> command{"ffmpeg",
                                     "-v",
                                     "error",
                                     "-nostdin",
                                     "-y",
                                     "-i",
                                     SharedFixture(Kind::Stereo16).path.string()};
    command.insert(command.end(), GetParam().encoder.begin(), GetParam().encoder.end());
    command.push_back(path.string());
    ASSERT_EQ(audio_fixtures::RunProgram(command), 0);

    const media_testing::Decoded decoded = DecodeFile(path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    const int64_t delivered = media_testing::FramesIn(decoded.pass.bytes, decoded.format);
    EXPECT_EQ(delivered, decoded.announced);
    EXPECT_EQ(decoded.announced, audio_fixtures::FramesDecodedByFfmpeg(path, 2));
    EXPECT_EQ(decoded.corrections.padded, 0);
    EXPECT_EQ(decoded.corrections.dropped, 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, OtherFormats,
                         testing::Values(Transcoded{"vorbis.webm", {"-c:a", "libvorbis"}},
                                         Transcoded{"flac.mka", {"-c:a", "flac"}},
                                         Transcoded{"pcm.mka", {"-c:a", "pcm_s16le"}},
                                         Transcoded{"adts.aac", {"-c:a", "aac"}},
                                         Transcoded{"wma.wma", {"-c:a", "wmav2"}},
                                         Transcoded{"tta.tta", {"-c:a", "tta"}},
                                         Transcoded{"adpcm.wav", {"-c:a", "adpcm_ms"}}),
                         [](const testing::TestParamInfo<Transcoded>& test) {
                             std::string name = test.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
