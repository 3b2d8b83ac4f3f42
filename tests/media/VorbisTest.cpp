// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Vorbis as the reference decoder (oggdec, on libvorbisfile) decodes it: the length its last
// granule position states, short files included, and its samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"

namespace {

namespace fs = std::filesystem;
using media_testing::DecodeFile;

// The freedesktop sound theme (Debian: sound-theme-freedesktop).
const fs::path kThemeFolder = "/usr/share/sounds/freedesktop/stereo";

struct Reference {
    std::vector<int16_t> samples; // interleaved, at the file's own rate
    int64_t frames = 0;
};

// oggdec's raw output: signed 16-bit, little-endian (the byte order of the hosts the kit is
// tested on, whose own order it delivers), in Vorbis's channel order.
Reference DecodeWithOggdec(const fs::path& path, int channels) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(audio_fixtures::RunProgram({"oggdec", "-Q", "-b", "16", "-e", "0", "-s", "1", "-R",
                                          "-o", "-", path.string()},
                                         &bytes),
              0);
    Reference reference;
    reference.samples.resize(bytes.size() / 2);
    std::memcpy(reference.samples.data(), bytes.data(), reference.samples.size() * 2);
    reference.frames = int64_t(reference.samples.size()) / channels;
    return reference;
}

// The file's own rate and channels, as the kit negotiates them.
media_format OwnRateAs(uint32 sampleFormat) {
    media_format format;
    format.type = B_MEDIA_RAW_AUDIO;
    format.u.raw_audio.format = sampleFormat;
    return format;
}

// The kit's float samples rounded to 16 bits as libvorbisfile rounds them.
std::vector<int16_t> RoundedLikeVorbisfile(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        float value = 0;
        std::memcpy(&value, bytes.data() + 4 * i, 4);
        const long rounded = std::lrint(double(value * 32768.0f));
        samples[i] = int16_t(std::clamp(rounded, -32768L, 32767L));
    }
    return samples;
}

std::vector<int16_t> Shorts(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Checks path against oggdec: the float samples at the file's own rate exactly, the 16-bit
// delivery at 44,100 Hz at the reference's length (its rate converted, rounded half up) and, for
// a 44,100 Hz file, the reference's own 16-bit samples, bit for bit.
void ExpectLikeTheReference(const fs::path& path) {
    SCOPED_TRACE(path.filename().string());
    const media_testing::Decoded floats =
        DecodeFile(path, OwnRateAs(media_raw_audio_format::B_AUDIO_FLOAT));
    ASSERT_EQ(floats.formatStatus, B_OK);
    const int channels = int(floats.format.u.raw_audio.channel_count);
    const int rate = int(floats.format.u.raw_audio.frame_rate);
    const Reference reference = DecodeWithOggdec(path, channels);
    ASSERT_GT(reference.frames, 0);
    EXPECT_EQ(floats.announced, reference.frames);
    EXPECT_EQ(RoundedLikeVorbisfile(floats.pass.bytes), reference.samples);

    const media_testing::Decoded shorts = DecodeFile(path);
    ASSERT_EQ(shorts.formatStatus, B_OK);
    const int64_t expected = int64_t(double(reference.frames) * 44100.0 / rate + 0.5);
    EXPECT_EQ(shorts.announced, expected);
    EXPECT_EQ(media_testing::FramesIn(shorts.pass.bytes, shorts.format), expected);
    EXPECT_EQ(shorts.corrections.padded + shorts.corrections.dropped, 0);
    if (rate == 44100) {
        EXPECT_EQ(Shorts(shorts.pass.bytes), reference.samples);
    }
}

fs::path MakeVorbis(const std::string& name, int64_t frames) {
    const fs::path path = media_testing::SharedFolder() / (name + ".ogg");
    EXPECT_EQ(
        audio_fixtures::RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
             media_testing::SharedFixture(audio_fixtures::Kind::Stereo16).path.string(), "-af",
             "atrim=end_sample=" + std::to_string(frames), "-c:a", "libvorbis", path.string()}),
        0);
    return path;
}

// The page checksum of Ogg: CRC-32, polynomial 0x04c11db7, not reflected, starting from 0.
uint32_t OggChecksum(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc;
}

// Rewrites the granule position of the file's last page (and its checksum, so that the page
// still counts).
void SetLastGranule(const fs::path& path, int64_t granule) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    in.close();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t page = view.rfind("OggS");
    ASSERT_NE(page, std::string_view::npos);
    ASSERT_GE(bytes.size(), page + 27);
    const size_t segments = bytes[page + 26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
        size += bytes[page + 27 + i];
    }
    ASSERT_LE(page + size, bytes.size());
    for (int i = 0; i < 8; ++i) {
        bytes[page + 6 + size_t(i)] = uint8_t(uint64_t(granule) >> (8 * i));
    }
    std::fill_n(bytes.begin() + long(page + 22), 4, 0);
    const uint32_t crc = OggChecksum(bytes.data() + page, size);
    for (int i = 0; i < 4; ++i) {
        bytes[page + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ShortVorbis : public testing::TestWithParam<int64_t> {};

// The lengths FFmpeg's Ogg demuxer got wrong: 128, 128, 640, 1,024 and 2,048 frames came out.
TEST_P(ShortVorbis, KeepsItsLastFrames) {
    const int64_t frames = GetParam();
    const fs::path path =
        media_testing::SharedFolder() / ("short" + std::to_string(frames) + ".ogg");
    ASSERT_EQ(
        audio_fixtures::RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
             media_testing::SharedFixture(audio_fixtures::Kind::Stereo16).path.string(), "-af",
             "atrim=end_sample=" + std::to_string(frames), "-c:a", "libvorbis", path.string()}),
        0);
    const media_testing::Decoded decoded = DecodeFile(path);
    EXPECT_EQ(decoded.announced, frames);
    EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), frames);
    ExpectLikeTheReference(path);
}

INSTANTIATE_TEST_SUITE_P(Frames, ShortVorbis, testing::Values(1, 100, 576, 1152, 2000));

// A last granule position that lies: one far beyond the stream is not padded up to (what
// decodes is delivered), one short of its page is what the reference decoder makes of it.
TEST(LyingVorbis, DeliversWhatTheReferenceDecodes) {
    for (const int64_t granule : {int64_t(1) << 50, int64_t(700)}) {
        SCOPED_TRACE(granule);
        const fs::path path = MakeVorbis("lying" + std::to_string(granule), 2000);
        SetLastGranule(path, granule);
        const media_testing::Decoded decoded = DecodeFile(path);
        EXPECT_LT(decoded.announced, 10000);
        EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);
        ExpectLikeTheReference(path);
    }
}

// Beyond stereo Vorbis orders its channels otherwise than the kit delivers them (WAV's order):
// the 16-bit samples are the reference's, each in its place.
TEST(SurroundVorbis, SixteenBitsInTheKitsChannelOrder) {
    struct Layout {
        const char* name;                // FFmpeg's
        const char* mix;                 // a different sound for each channel, in WAV's order
        std::vector<std::string> vorbis; // the channels in the order Vorbis stores them
        std::vector<std::string> kit;    // and in WAV's
    };
    const Layout layouts[] = {
        {"3.0", "c0=c0|c1=c1|c2=0.5*c0+-0.5*c1", {"FL", "FC", "FR"}, {"FL", "FR", "FC"}},
        {"5.1",
         "c0=c0|c1=c1|c2=0.5*c0+0.5*c1|c3=0.3*c0|c4=-0.7*c1|c5=0.6*c0+-0.2*c1",
         {"FL", "FC", "FR", "BL", "BR", "LFE"},
         {"FL", "FR", "FC", "LFE", "BL", "BR"}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int channels = int(layout.kit.size());
        const fs::path path =
            media_testing::SharedFolder() / ("surround" + std::string(layout.name) + ".ogg");
        ASSERT_EQ(
            audio_fixtures::RunProgram(
                {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                 media_testing::SharedFixture(audio_fixtures::Kind::Stereo16).path.string(), "-af",
                 "atrim=end_sample=3000,pan=" + std::string(layout.name) + "|" + layout.mix, "-c:a",
                 "libvorbis", path.string()}),
            0);
        const Reference reference = DecodeWithOggdec(path, channels);
        const media_testing::Decoded decoded =
            DecodeFile(path, OwnRateAs(media_raw_audio_format::B_AUDIO_SHORT));
        ASSERT_EQ(decoded.formatStatus, B_OK);
        ASSERT_EQ(int(decoded.format.u.raw_audio.channel_count), channels);
        const std::vector<int16_t> samples = Shorts(decoded.pass.bytes);
        ASSERT_EQ(samples.size(), reference.samples.size());
        ASSERT_EQ(reference.frames, 3000);
        // Channels alike would let a wrong order pass.
        for (int a = 0; a < channels; ++a) {
            for (int b = a + 1; b < channels; ++b) {
                bool alike = true;
                for (size_t frame = 0; frame < size_t(reference.frames) && alike; ++frame) {
                    alike = reference.samples[frame * size_t(channels) + size_t(a)] ==
                            reference.samples[frame * size_t(channels) + size_t(b)];
                }
                ASSERT_FALSE(alike) << "channels " << a << " and " << b;
            }
        }
        for (int channel = 0; channel < channels; ++channel) {
            const auto stored =
                std::find(layout.vorbis.begin(), layout.vorbis.end(), layout.kit[size_t(channel)]) -
                layout.vorbis.begin();
            int differing = 0;
            for (size_t frame = 0; frame < size_t(reference.frames); ++frame) {
                differing += samples[frame * size_t(channels) + size_t(channel)] !=
                             reference.samples[frame * size_t(channels) + size_t(stored)];
            }
            EXPECT_EQ(differing, 0) << layout.kit[size_t(channel)];
        }
    }
}

// Asking for another format midway starts again from the first frame in that one: the 16-bit
// samples after float ones are still the reference's, and the float ones after 16-bit ones
// still the float decode's.
TEST(VorbisRenegotiation, ChangesTheSamplesDelivered) {
    const fs::path path = media_testing::SharedFixture(audio_fixtures::Kind::Vorbis).path;
    const media_testing::Decoded floats =
        DecodeFile(path, OwnRateAs(media_raw_audio_format::B_AUDIO_FLOAT));
    const Reference reference = DecodeWithOggdec(path, 2);
    for (const bool toShorts : {true, false}) {
        SCOPED_TRACE(toShorts ? "float, then 16-bit" : "16-bit, then float");
        const entry_ref ref = media_testing::RefFor(path);
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        ASSERT_NE(track, nullptr);
        media_format first = OwnRateAs(toShorts ? media_raw_audio_format::B_AUDIO_FLOAT
                                                : media_raw_audio_format::B_AUDIO_SHORT);
        ASSERT_EQ(track->DecodedFormat(&first), B_OK);
        std::vector<uint8_t> buffer(first.u.raw_audio.buffer_size);
        int64 frames = 0;
        media_header header{};
        ASSERT_EQ(track->ReadFrames(buffer.data(), &frames, &header), B_OK);
        ASSERT_GT(frames, 0);
        media_format then = OwnRateAs(toShorts ? media_raw_audio_format::B_AUDIO_SHORT
                                               : media_raw_audio_format::B_AUDIO_FLOAT);
        ASSERT_EQ(track->DecodedFormat(&then), B_OK);
        int64 start = 0;
        ASSERT_EQ(track->SeekToFrame(&start), B_OK);
        const media_testing::Pass rest = media_testing::ReadToEnd(*track, then);
        if (toShorts) {
            EXPECT_EQ(Shorts(rest.bytes), reference.samples);
        } else {
            EXPECT_EQ(rest.bytes, floats.pass.bytes);
        }
    }
}

// Every sound of the theme: 35 files at 8,000 to 96,000 Hz, mono and stereo.
TEST(ThemeVorbis, DecodesLikeTheReference) {
    ASSERT_TRUE(fs::is_directory(kThemeFolder)) << "sound-theme-freedesktop is not installed";
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kThemeFolder)) {
        if (entry.path().extension() == ".oga") {
            ExpectLikeTheReference(entry.path());
            ++files;
        }
    }
    EXPECT_EQ(files, 35);
}

// A file seeked into delivers the rest of what a read from the start delivers.
TEST(ThemeVorbis, SeekingDeliversTheRest) {
    const fs::path path = kThemeFolder / "device-removed.oga";
    ASSERT_TRUE(fs::exists(path));
    const media_testing::Decoded whole = DecodeFile(path);
    const entry_ref ref = media_testing::RefFor(path);
    BMediaFile file(&ref);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    media_format format = media_testing::ShortAt44100();
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    int64 frame = 9000;
    ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
    const media_testing::Pass rest = media_testing::ReadToEnd(*track, format);
    ASSERT_EQ(whole.pass.bytes.size(), size_t(whole.announced) * 4);
    EXPECT_EQ(rest.bytes,
              std::vector<uint8_t>(whole.pass.bytes.begin() + 9000 * 4, whole.pass.bytes.end()));
}

} // namespace
