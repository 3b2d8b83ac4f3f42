// SPDX-License-Identifier: GPL-3.0-or-later
// Long Ogg Vorbis decoded in ranges on threads delivers the bytes of the one serial pass: over
// real encoded files of several shapes and lengths around the ranges' edges, over damaged
// streams (which the ranges hand back to the serial pass), and across a seek.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"
#include "VorbisRanges.h"

namespace {

namespace fs = std::filesystem;
using media_private::VorbisRanges;
using media_testing::DecodeFile;

// The length of one range, as the decoder cuts the stream.
constexpr int64_t kRange = int64_t(1) << 17;

struct Source {
    std::string name;
    int64_t frames;
    std::string layout = "stereo"; // mono, stereo or 5.1
    bool oggenc = false;           // the reference encoder rather than FFmpeg's libvorbis
    bool silent = false;
};

// The test signal, repeated to the length and swelling over time so that no two seconds are
// alike, encoded to Vorbis.
fs::path MakeVorbis(const Source& source) {
    const fs::path path = media_testing::SharedFolder() / (source.name + ".ogg");
    const fs::path wav = media_testing::MakeSwellingWav(
        {source.name, source.frames, source.layout, 16, source.silent});
    if (source.oggenc) {
        EXPECT_EQ(audio_fixtures::RunProgram(
                      {"oggenc", "-Q", "-q", "3", "-o", path.string(), wav.string()}),
                  0);
    } else {
        EXPECT_EQ(audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                              wav.string(), "-c:a", "libvorbis", path.string()}),
                  0);
    }
    fs::remove(wav);
    return path;
}

struct Both {
    media_testing::Decoded serial;
    media_testing::Decoded ranged;
    media_private::VorbisRangeCounts counts; // what the ranged decode did
};

Both DecodeBoth(const fs::path& path) {
    Both both;
    {
        const media_testing::RangeThreads serial(0);
        both.serial = DecodeFile(path);
    }
    const media_testing::RangeThreads four(4);
    const media_private::VorbisRangeCounts before = VorbisRanges::Counts();
    both.ranged = DecodeFile(path);
    const media_private::VorbisRangeCounts after = VorbisRanges::Counts();
    both.counts = {after.started - before.started, after.doubted - before.doubted};
    return both;
}

// Every read as the serial pass delivers it: the same bytes, in as many reads, the same length
// announced and the same corrections.
void ExpectSame(const Both& both) {
    ASSERT_EQ(both.serial.formatStatus, B_OK);
    ASSERT_EQ(both.ranged.formatStatus, B_OK);
    EXPECT_EQ(both.ranged.announced, both.serial.announced);
    EXPECT_EQ(both.ranged.pass.reads, both.serial.pass.reads);
    EXPECT_EQ(both.ranged.pass.end, both.serial.pass.end);
    EXPECT_TRUE(both.ranged.pass.withinBuffer);
    EXPECT_TRUE(both.ranged.pass.headersAgree);
    EXPECT_EQ(both.ranged.corrections.padded, both.serial.corrections.padded);
    EXPECT_EQ(both.ranged.corrections.dropped, both.serial.corrections.dropped);
    ASSERT_EQ(both.ranged.pass.bytes.size(), both.serial.pass.bytes.size());
    // The first differing frame, rather than a dump of both.
    const size_t frameBytes = size_t(both.serial.format.u.raw_audio.channel_count) * 2;
    const auto [ranged, serial] =
        std::mismatch(both.ranged.pass.bytes.begin(), both.ranged.pass.bytes.end(),
                      both.serial.pass.bytes.begin());
    EXPECT_TRUE(ranged == both.ranged.pass.bytes.end())
        << "first difference at frame "
        << (ranged - both.ranged.pass.bytes.begin()) / long(frameBytes);
}

void PrintTo(const Source& source, std::ostream* os) {
    *os << source.name << " (" << source.frames << " frames)";
}

class RangedVorbis : public testing::TestWithParam<Source> {};

TEST_P(RangedVorbis, DeliversTheSerialBytes) {
    const Source& source = GetParam();
    const fs::path path = MakeVorbis(source);
    const Both both = DecodeBoth(path);
    ExpectSame(both);
    EXPECT_EQ(both.serial.announced, source.frames);
    // Ranges for a long stream only, and none doubted on a sound file.
    EXPECT_EQ(both.counts.started, source.frames >= 441000 ? 1 : 0);
    EXPECT_EQ(both.counts.doubted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RangedVorbis,
    testing::Values(Source{"threshold", 441000}, Source{"four_ranges", 4 * kRange},
                    Source{"four_ranges_less_one", 4 * kRange - 1},
                    Source{"four_ranges_and_one", 4 * kRange + 1},
                    // The last range is shorter than the long block the one before decodes
                    // past its end.
                    Source{"last_range_short", 4 * kRange + 100}, Source{"mono", 600000, "mono"},
                    Source{"surround", 500001, "5.1"},
                    Source{"reference_encoder", 700001, "stereo", true},
                    Source{"silence", 500000, "stereo", false, true}, Source{"short", 2000},
                    Source{"just_below_threshold", 440999}),
    [](const auto& test) { return test.param.name; });

// Two links of the same shape, one after the other: ranges cross from one into the next.
TEST(RangedVorbisChain, DeliversTheSerialBytes) {
    const fs::path first = MakeVorbis({"chain_first", 300001});
    const fs::path second = MakeVorbis({"chain_second", 350000, "stereo", true});
    std::vector<uint8_t> bytes = testing_support::ReadBytes(first);
    const std::vector<uint8_t> more = testing_support::ReadBytes(second);
    bytes.insert(bytes.end(), more.begin(), more.end());
    const fs::path chain = media_testing::SharedFolder() / "chain.ogg";
    testing_support::WriteBytes(chain, bytes);
    const Both both = DecodeBoth(chain);
    ExpectSame(both);
    EXPECT_EQ(both.serial.announced, 650001);
    EXPECT_EQ(both.counts.started, 1);
    EXPECT_EQ(both.counts.doubted, 0);
}

// A stream damaged in the middle decodes as the serial pass decodes it: the range that meets
// the damage is handed back, and the serial pass takes over at its first frame.
TEST(RangedVorbisDamaged, DeliversTheSerialBytes) {
    const fs::path whole = MakeVorbis({"damaged_source", 900000});
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(whole);
    struct Damage {
        const char* name;
        size_t at;     // the first byte changed
        size_t length; // bytes changed
        bool cut;      // the file ends there instead
    };
    const Damage damages[] = {
        {"one byte of a page", bytes.size() / 2, 1, false},
        {"64 KiB zeroed", bytes.size() * 3 / 5, 65536, false},
        {"cut short", bytes.size() * 2 / 3, 0, true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> damaged = bytes;
        if (damage.cut) {
            damaged.resize(damage.at);
        } else {
            for (size_t i = damage.at; i < damage.at + damage.length; ++i) {
                damaged[i] = damage.length == 1 ? uint8_t(damaged[i] ^ 0x5a) : 0;
            }
        }
        const fs::path path = media_testing::SharedFolder() / "damaged.ogg";
        testing_support::WriteBytes(path, damaged);
        const Both both = DecodeBoth(path);
        ExpectSame(both);
        if (!damage.cut) {
            // The stream still states its whole length, so ranges start, and meet the damage.
            EXPECT_EQ(both.counts.started, 1);
            EXPECT_EQ(both.counts.doubted, 1);
        }
    }
}

// A seek midway restarts the pass from the first frame, the ranges with it; a track let go
// midway stops its threads. Both deliver what the serial pass does.
TEST(RangedVorbisSeek, RestartsAndStopsAsTheSerialPass) {
    const fs::path path = MakeVorbis({"seeking", 800000});
    auto readSome = [&](int threads) {
        const media_testing::RangeThreads chosen(threads);
        std::vector<uint8_t> got;
        const entry_ref ref = media_testing::RefFor(path);
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        EXPECT_NE(track, nullptr);
        if (track == nullptr) {
            return got;
        }
        media_format format = media_testing::ShortAt44100();
        EXPECT_EQ(track->DecodedFormat(&format), B_OK);
        std::vector<uint8_t> buffer(format.u.raw_audio.buffer_size);
        auto read = [&](int count) {
            for (int i = 0; i < count; ++i) {
                int64 frames = 0;
                media_header header;
                if (track->ReadFrames(buffer.data(), &frames, &header) != B_OK) {
                    break;
                }
                got.insert(got.end(), buffer.begin(), buffer.begin() + long(frames * 4));
            }
        };
        read(40);
        int64 frame = 300001;
        EXPECT_EQ(track->SeekToFrame(&frame), B_OK);
        read(1000000); // to the end
        frame = 123457;
        EXPECT_EQ(track->SeekToFrame(&frame), B_OK);
        read(30); // then let go, mid-stream
        file.ReleaseTrack(track);
        return got;
    };
    const std::vector<uint8_t> serial = readSome(0);
    const std::vector<uint8_t> ranged = readSome(4);
    EXPECT_GT(serial.size(), size_t(500000 * 4));
    EXPECT_TRUE(ranged == serial);
}

} // namespace
