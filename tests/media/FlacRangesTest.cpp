// SPDX-License-Identifier: GPL-3.0-or-later
// Long FLAC decoded in ranges of packets on threads delivers the bytes of the one serial pass:
// over real encoded files of both encoders, both depths, several channel layouts and lengths
// around the ranges' edges, over damaged files (which the ranges hand back to the serial
// pass), and across a seek and a track let go midway.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlacRanges.h"
#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using media_private::FlacRanges;
using media_testing::DecodeFile;

// The frames a range is read to at least; with the encoders' usual 4096-frame blocks, a range
// is exactly 16 packets.
constexpr int64_t kRange = int64_t(1) << 16;

struct Source {
    std::string name;
    int64_t frames;
    std::string layout = "stereo"; // mono, stereo or 5.1
    int bits = 16;                 // 16 or 24
    std::string encoder = "flac";  // flac, flac-ogg (Ogg FLAC), ffmpeg
    bool silent = false;
    int rate = 44100;
    std::vector<std::string> options = {}; // the encoder's, beside the usual
};

void PrintTo(const Source& source, std::ostream* os) {
    *os << source.name << " (" << source.frames << " frames)";
}

// The test signal, repeated to the length and swelling over time so that no two seconds are
// alike (and, at 24 bits, with detail below the 16-bit steps), encoded to FLAC.
fs::path MakeFlac(const Source& source) {
    const fs::path path = media_testing::SharedFolder() /
                          (source.name + (source.encoder == "flac-ogg" ? ".oga" : ".flac"));
    const fs::path wav = media_testing::MakeSwellingWav(
        {source.name, source.frames, source.layout, source.bits, source.silent, source.rate});
    std::vector<std::string> command;
    if (source.encoder == "ffmpeg") {
        command = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav.string(), "-c:a", "flac"};
        if (source.bits == 24) {
            command.insert(command.end(), {"-sample_fmt", "s32"});
        }
        command.insert(command.end(), source.options.begin(), source.options.end());
        command.push_back(path.string());
    } else {
        command = {"flac", "-s", "-f"};
        if (source.encoder == "flac-ogg") {
            command.push_back("--ogg");
        }
        command.insert(command.end(), source.options.begin(), source.options.end());
        command.insert(command.end(), {"-o", path.string(), wav.string()});
    }
    EXPECT_EQ(audio_fixtures::RunProgram(command), 0);
    fs::remove(wav);
    return path;
}

struct Both {
    media_testing::Decoded serial;
    media_testing::Decoded ranged;
    media_private::FlacRangeCounts counts; // what the ranged decode did
};

Both DecodeBoth(const fs::path& path) {
    Both both;
    {
        const media_testing::RangeThreads serial(0);
        both.serial = DecodeFile(path);
    }
    const media_testing::RangeThreads four(4);
    const media_private::FlacRangeCounts before = FlacRanges::Counts();
    both.ranged = DecodeFile(path);
    const media_private::FlacRangeCounts after = FlacRanges::Counts();
    both.counts = {after.started - before.started, after.doubted - before.doubted};
    return both;
}

// Every read as the serial pass delivers it: the same bytes, in as many reads, the same length
// announced, the same end and the same corrections.
void ExpectSame(const Both& both) {
    ASSERT_EQ(both.ranged.formatStatus, both.serial.formatStatus);
    EXPECT_EQ(both.ranged.announced, both.serial.announced);
    EXPECT_EQ(both.ranged.pass.reads, both.serial.pass.reads);
    EXPECT_EQ(both.ranged.pass.end, both.serial.pass.end);
    EXPECT_TRUE(both.ranged.pass.withinBuffer);
    EXPECT_TRUE(both.ranged.pass.headersAgree);
    EXPECT_EQ(both.ranged.corrections.padded, both.serial.corrections.padded);
    EXPECT_EQ(both.ranged.corrections.dropped, both.serial.corrections.dropped);
    ASSERT_EQ(both.ranged.pass.bytes.size(), both.serial.pass.bytes.size());
    const size_t frameBytes =
        std::max<size_t>(size_t(both.serial.format.u.raw_audio.channel_count) * 2, 1);
    const auto [ranged, serial] =
        std::mismatch(both.ranged.pass.bytes.begin(), both.ranged.pass.bytes.end(),
                      both.serial.pass.bytes.begin());
    EXPECT_TRUE(ranged == both.ranged.pass.bytes.end())
        << "first difference at frame "
        << (ranged - both.ranged.pass.bytes.begin()) / long(frameBytes);
}

class RangedFlac : public testing::TestWithParam<Source> {};

TEST_P(RangedFlac, DeliversTheSerialBytes) {
    const Source& source = GetParam();
    const fs::path path = MakeFlac(source);
    const Both both = DecodeBoth(path);
    ASSERT_EQ(both.serial.formatStatus, B_OK);
    ExpectSame(both);
    EXPECT_EQ(both.serial.announced, source.frames * 44100 / source.rate);
    // Ranges for a long stream read at its own rate only, and none doubted on a sound file.
    const bool ranged = source.frames >= 10 * source.rate && source.rate == 44100;
    EXPECT_EQ(both.counts.started, ranged ? 1 : 0);
    EXPECT_EQ(both.counts.doubted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RangedFlac,
    testing::Values(
        Source{"threshold", 441000}, Source{"just_below_threshold", 440999}, Source{"short", 3000},
        // Ranges end exactly at the stream's end (the next one finds no packet), or one frame
        // either side of it.
        Source{"four_ranges", 4 * kRange}, Source{"four_ranges_less_one", 4 * kRange - 1},
        Source{"four_ranges_and_one", 4 * kRange + 1},
        Source{"ffmpeg_encoder", 4 * kRange + 777, "stereo", 16, "ffmpeg"},
        Source{"ffmpeg_24_bit", 600001, "stereo", 24, "ffmpeg"},
        Source{"flac_24_bit", 500003, "stereo", 24}, Source{"mono", 600000, "mono"},
        Source{"surround_24_bit", 500001, "5.1", 24}, Source{"surround", 470000, "5.1"},
        Source{"silence", 500000, "stereo", 16, "flac", true},
        // Blocks that do not divide a range, and tiny ones.
        Source{"blocks_of_4608", 700001, "stereo", 16, "flac", false, 44100, {"-b", "4608"}},
        Source{
            "blocks_of_192", 450001, "stereo", 16, "ffmpeg", false, 44100, {"-frame_size", "192"}},
        Source{"ogg_flac", 600000, "stereo", 16, "flac-ogg"},
        // Resampled: the track decodes it on a thread of its own instead.
        Source{"resampled", 520000, "stereo", 16, "flac", false, 48000}),
    [](const auto& test) { return test.param.name; });

// A file damaged in the middle decodes as the serial pass decodes it: the range that meets the
// damage is handed back with every packet read after it, and the serial pass takes over at its
// first packet.
TEST(RangedFlacDamaged, DeliversTheSerialBytes) {
    const fs::path whole = MakeFlac({"damaged_source", 900000});
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(whole);
    struct Damage {
        const char* name;
        size_t at;     // the first byte changed
        size_t length; // bytes changed
        bool cut;      // the file ends there instead
        int doubts;    // ranges handed back
    };
    const Damage damages[] = {
        // Inside a frame's samples: the decoder meets no error, and the ranges decode the
        // damaged frame as the serial pass does.
        {"one byte of a frame", bytes.size() / 2, 1, false, 0},
        {"64 KiB zeroed", bytes.size() * 3 / 5, 65536, false, 1},
        {"cut short", bytes.size() * 2 / 3, 0, true, 1},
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
        const fs::path path = media_testing::SharedFolder() / "damaged.flac";
        testing_support::WriteBytes(path, damaged);
        const Both both = DecodeBoth(path);
        ASSERT_EQ(both.serial.formatStatus, B_OK);
        ExpectSame(both);
        // The header still states the whole length, so ranges start.
        EXPECT_EQ(both.counts.started, 1);
        EXPECT_EQ(both.counts.doubted, damage.doubts);
    }
}

// A seek midway restarts the pass from the first frame, the ranges with it; a track let go
// midway stops its threads. Both deliver what the serial pass does.
TEST(RangedFlacSeek, RestartsAndStopsAsTheSerialPass) {
    const fs::path path = MakeFlac({"seeking", 800000, "stereo", 24});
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
                if (track->ReadFrames(buffer.data(), &frames, &header) != B_OK || frames == 0) {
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
    const media_private::FlacRangeCounts before = FlacRanges::Counts();
    const std::vector<uint8_t> ranged = readSome(4);
    const media_private::FlacRangeCounts after = FlacRanges::Counts();
    EXPECT_GT(serial.size(), size_t(500000 * 4));
    EXPECT_TRUE(ranged == serial);
    // The first pass, the one after each seek.
    EXPECT_EQ(after.started - before.started, 3);
    EXPECT_EQ(after.doubted - before.doubted, 0);
}

} // namespace
