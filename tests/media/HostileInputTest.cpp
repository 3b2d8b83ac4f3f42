// SPDX-License-Identifier: GPL-3.0-or-later
// Files the kit refuses, or decodes only as far as they go, without blocking, hanging or
// allocating what a header claims.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using audio_fixtures::Kind;
using media_testing::DecodeFile;
using media_testing::RefFor;
using media_testing::SharedFixture;
using media_testing::SharedFolder;
using media_testing::ShortAt44100;

using Clock = std::chrono::steady_clock;

// Far more than any refusal takes, far less than a resampler set up for 2^30 Hz.
constexpr auto kQuickly = std::chrono::milliseconds(1000);

struct NonRegular {
    const char* name;
    fs::path (*make)(const fs::path& folder); // returns the path to open
};

const NonRegular kNonRegular[] = {
    {"folder",
     [](const fs::path& folder) {
         fs::create_directory(folder / "a-folder.wav");
         return folder / "a-folder.wav";
     }},
    {"fifo",
     [](const fs::path& folder) {
         mkfifo((folder / "a-fifo.wav").c_str(), 0600);
         return folder / "a-fifo.wav";
     }},
    {"link_to_device",
     [](const fs::path& folder) {
         fs::create_symlink("/dev/zero", folder / "a-device.wav");
         return folder / "a-device.wav";
     }},
    {"dangling_link",
     [](const fs::path& folder) {
         fs::create_symlink(folder / "nowhere.wav", folder / "dangling.wav");
         return folder / "dangling.wav";
     }},
    {"missing", [](const fs::path& folder) { return folder / "missing.wav"; }},
};

class NonRegularPath : public testing::TestWithParam<NonRegular> {};

TEST_P(NonRegularPath, IsRefusedWithoutBlocking) {
    const fs::path folder = SharedFolder() / GetParam().name;
    fs::create_directories(folder);
    const fs::path path = GetParam().make(folder);
    const entry_ref ref = RefFor(path);

    struct Outcome {
        status_t status;
        int32 tracks;
        bool trackZero;
    };
    // Opened on a thread of its own, so that a kit that blocked (in opening the FIFO for
    // reading) fails the test instead of hanging it.
    std::future<Outcome> opened = std::async(std::launch::async, [&ref] {
        BMediaFile file(&ref);
        return Outcome{file.InitCheck(), file.CountTracks(), file.TrackAt(0) != nullptr};
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "opening blocked";
        // Give the blocked reader a writer and an end, so that the thread can finish.
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
    }
    const Outcome outcome = opened.get();
    EXPECT_EQ(outcome.status, B_ERROR);
    EXPECT_EQ(outcome.tracks, 0);
    EXPECT_FALSE(outcome.trackZero);
}

INSTANTIATE_TEST_SUITE_P(Paths, NonRegularPath, testing::ValuesIn(kNonRegular),
                         [](const testing::TestParamInfo<NonRegular>& test) {
                             return std::string(test.param.name);
                         });

// What can become of a file's path once the file is open: the kit reads the file it opened and
// checked, however often it starts again (counting, seeking back, a track taken anew), and
// never the path, so a FIFO put in its place cannot block it.
struct Swap {
    const char* name;
    void (*apply)(const fs::path& path);
};

const Swap kSwaps[] = {
    {"fifo",
     [](const fs::path& path) {
         const fs::path fifo = path.string() + ".fifo";
         mkfifo(fifo.c_str(), 0600);
         fs::rename(fifo, path);
     }},
    {"other_sound",
     [](const fs::path& path) {
         const fs::path other = path.string() + ".other";
         fs::copy_file(SharedFixture(Kind::Mp3Plain).path, other);
         fs::rename(other, path);
     }},
    {"removed", [](const fs::path& path) { fs::remove(path); }},
};

class SwappedPath : public testing::TestWithParam<Swap> {};

TEST_P(SwappedPath, ReadsTheFileItOpened) {
    SharedFixture(Kind::Mp3Plain); // made before the clock runs
    const fs::path folder = SharedFolder() / (std::string("swapped-") + GetParam().name);
    fs::create_directories(folder);
    const fs::path path = folder / "sound.flac";
    fs::copy_file(SharedFixture(Kind::Flac).path, path, fs::copy_options::overwrite_existing);
    const entry_ref ref = RefFor(path);

    struct Outcome {
        int64 counted = -1;
        std::vector<std::vector<uint8_t>> passes; // first, after a seek back, a fresh track
    };
    std::future<Outcome> decoded = std::async(std::launch::async, [&] {
        Outcome outcome;
        BMediaFile file(&ref);
        GetParam().apply(path);
        media_format format = ShortAt44100();
        BMediaTrack* track = file.TrackAt(0);
        if (track == nullptr || track->DecodedFormat(&format) != B_OK) {
            return outcome;
        }
        outcome.counted = track->CountFrames();
        outcome.passes.push_back(media_testing::ReadToEnd(*track, format).bytes);
        int64 frame = 0;
        track->SeekToFrame(&frame);
        outcome.passes.push_back(media_testing::ReadToEnd(*track, format).bytes);
        file.ReleaseTrack(track);
        track = file.TrackAt(0);
        if (track != nullptr && track->DecodedFormat(&format) == B_OK) {
            outcome.passes.push_back(media_testing::ReadToEnd(*track, format).bytes);
        }
        return outcome;
    });
    if (decoded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "decoding blocked";
        // Writers come and go until the blocked reader has had its end of file.
        while (decoded.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
        }
    }
    const Outcome outcome = decoded.get();
    EXPECT_EQ(outcome.counted, audio_fixtures::kSourceFrames);
    ASSERT_EQ(outcome.passes.size(), 3u);
    const std::vector<uint8_t> source =
        audio_fixtures::SignalBytes16(audio_fixtures::kSourceFrames, 2, 44100);
    int same = 0;
    for (const std::vector<uint8_t>& pass : outcome.passes) {
        EXPECT_EQ(pass, source);
        same += pass == source ? 1 : 0;
    }
    std::printf("[figures] path swapped (%s) once the file is open: %zu reads tried, the opened "
                "file's sound %d/%zu\n",
                GetParam().name, outcome.passes.size(), same, outcome.passes.size());
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedPath, testing::ValuesIn(kSwaps),
                         [](const testing::TestParamInfo<Swap>& test) {
                             return std::string(test.param.name);
                         });

TEST(HostileInput, TextFileHasNoTrack) {
    const media_testing::Decoded decoded = DecodeFile(SharedFixture(Kind::NotMedia).path);
    EXPECT_EQ(decoded.initStatus, B_MEDIA_BAD_FORMAT);
    EXPECT_FALSE(decoded.hasTrack);
}

// FFmpeg itself refuses a WAV header of 0 Hz when opening the file.
TEST(HostileInput, ZeroHertzHeaderHasNoTrack) {
    const auto start = Clock::now();
    const media_testing::Decoded decoded = DecodeFile(SharedFixture(Kind::ZeroRate).path);
    EXPECT_LT(Clock::now() - start, kQuickly);
    EXPECT_EQ(decoded.initStatus, B_MEDIA_BAD_FORMAT);
    EXPECT_FALSE(decoded.hasTrack);
}

// A track whose rate or channel count no sensible decoder delivers is refused by the
// negotiation, before a resampler exists; reading it is refused the same way. (FFmpeg itself
// gives up on 65,535 channels and reports none; 100 is what the kit's own bound refuses.)
TEST(HostileInput, AbsurdRateOrChannelCountIsABadFormat) {
    audio_fixtures::WavHeader hundredChannels;
    hundredChannels.channels = 100;
    const fs::path hundred = SharedFolder() / "hundred-channels.wav";
    audio_fixtures::WriteWav(hundred, hundredChannels, std::vector<uint8_t>(100 * 2 * 10, 0));
    for (const fs::path& path :
         {SharedFixture(Kind::HugeRate).path, SharedFixture(Kind::ManyChannels).path, hundred}) {
        SCOPED_TRACE(path.filename().string());
        const entry_ref ref = RefFor(path);
        const auto start = Clock::now();
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        ASSERT_NE(track, nullptr);
        media_format format = ShortAt44100();
        EXPECT_EQ(track->DecodedFormat(&format), B_MEDIA_BAD_FORMAT);
        std::vector<uint8_t> buffer(64 * 1024);
        int64 frames = -1;
        EXPECT_EQ(track->ReadFrames(buffer.data(), &frames), B_MEDIA_BAD_FORMAT);
        EXPECT_EQ(frames, 0);
        EXPECT_LT(Clock::now() - start, kQuickly);
    }
}

struct RateCase {
    uint32_t rate;
    status_t negotiated;
};

class RateBounds : public testing::TestWithParam<RateCase> {};

TEST_P(RateBounds, DecidesTheNegotiation) {
    audio_fixtures::WavHeader header;
    header.rate = GetParam().rate;
    const fs::path path = SharedFolder() / ("rate-" + std::to_string(header.rate) + ".wav");
    audio_fixtures::WriteWav(path, header, audio_fixtures::SignalBytes16(2000, 2, 44100));
    const media_testing::Decoded decoded = DecodeFile(path);
    ASSERT_TRUE(decoded.hasTrack);
    EXPECT_EQ(decoded.formatStatus, GetParam().negotiated);
    if (GetParam().negotiated == B_OK) {
        EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);
        EXPECT_EQ(decoded.announced, audio_fixtures::FramesDecodedByFfmpeg(path, 2));
        EXPECT_EQ(decoded.corrections.padded + decoded.corrections.dropped, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RateBounds,
                         testing::Values(RateCase{1, B_MEDIA_BAD_FORMAT},
                                         RateCase{999, B_MEDIA_BAD_FORMAT}, RateCase{1000, B_OK},
                                         RateCase{768000, B_OK},
                                         RateCase{768001, B_MEDIA_BAD_FORMAT}),
                         [](const testing::TestParamInfo<RateCase>& test) {
                             return "hz" + std::to_string(test.param.rate);
                         });

// Half a FLAC file: its header still claims the whole, but the stream does not reach that far,
// so the kit announces what decodes (not the last frame, cut in the middle), delivers it and
// ends cleanly, with no silence made up.
TEST(HostileInput, TruncatedFlacEndsCleanlyAtTheAnnouncedLength) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::TruncatedFlac);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    EXPECT_LT(decoded.announced, fixture.frames);
    EXPECT_EQ(decoded.pass.end, B_LAST_BUFFER_ERROR);
    ASSERT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);

    const std::vector<uint8_t> decodable = audio_fixtures::DecodeWithFfmpeg(fixture.path, 2);
    const int64_t decodableFrames = int64_t(decodable.size() / 4);
    ASSERT_GT(decodableFrames, 0);
    ASSERT_LT(decodableFrames, fixture.frames);
    EXPECT_EQ(decoded.announced, decodableFrames);
    EXPECT_EQ(decoded.corrections.padded, 0);
    EXPECT_EQ(decoded.corrections.dropped, 0);
    const std::vector<uint8_t> source = audio_fixtures::SignalBytes16(fixture.frames, 2, 44100);
    EXPECT_TRUE(std::equal(decodable.begin(), decodable.end(), source.begin()));
    EXPECT_EQ(decoded.pass.bytes, decodable);
}

// A FLAC file with a stretch of its middle zeroed: its header's length still stands (the last
// frame ends there), the frames that no longer decode are made up with silence in their place.
// What a track delivers is its count in whatever order the calls come, the count asked or not.
TEST(HostileInput, DamagedFlacDeliversItsCountInAnyCallOrder) {
    const fs::path path = SharedFolder() / "damaged-middle.flac";
    fs::copy_file(SharedFixture(Kind::Flac).path, path, fs::copy_options::overwrite_existing);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(fs::file_size(path) / 2));
        const std::string zeros(4000, '\0');
        file.write(zeros.data(), std::streamsize(zeros.size()));
    }
    const media_testing::Decoded imported = DecodeFile(path);
    ASSERT_EQ(imported.formatStatus, B_OK);
    ASSERT_EQ(imported.announced, audio_fixtures::kSourceFrames);
    ASSERT_GT(imported.corrections.lost, 0); // the damage cost frames
    EXPECT_EQ(imported.corrections.padded, 0);
    ASSERT_EQ(media_testing::FramesIn(imported.pass.bytes, imported.format), imported.announced);

    struct Order {
        const char* name;
        bool seekFirst;
        bool countFirst;
    };
    for (const Order order : {Order{"read only", false, false}, Order{"seek, read", true, false},
                              Order{"count, read", false, true}}) {
        SCOPED_TRACE(order.name);
        const entry_ref ref = RefFor(path);
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        ASSERT_NE(track, nullptr);
        media_format format = ShortAt44100();
        ASSERT_EQ(track->DecodedFormat(&format), B_OK);
        if (order.seekFirst) {
            int64 frame = 0;
            ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
        }
        if (order.countFirst) {
            ASSERT_EQ(track->CountFrames(), imported.announced);
        }
        const media_testing::Pass pass = media_testing::ReadToEnd(*track, format);
        EXPECT_EQ(pass.end, B_LAST_BUFFER_ERROR);
        EXPECT_EQ(pass.bytes, imported.pass.bytes);
        EXPECT_EQ(track->CountFrames(), imported.announced);
        EXPECT_EQ(media_private::CorrectionsOf(*track).padded, imported.corrections.padded);
        EXPECT_EQ(media_private::CorrectionsOf(*track).lost, imported.corrections.lost);
    }
}

// An M4A whose media duration lies: shorter than its edit's start, it states no length, and the
// kit stores what the decoder delivers; far beyond the sound, the edit's end (which FFmpeg's
// writer rounds to milliseconds) is what remains stated, within the last frame. Either way
// nothing is made up or cut beyond the encoder's padding.
TEST(HostileInput, LyingMp4DurationCutsNoSound) {
    const fs::path original = SharedFixture(Kind::AacM4a).path;
    const int64_t decodes = audio_fixtures::FramesDecodedByFfmpeg(original, 2);
    for (const uint32_t claim : {1000u, 0x7fffffffu}) {
        SCOPED_TRACE(claim);
        const fs::path path = SharedFolder() / ("lying-" + std::to_string(claim) + ".m4a");
        std::vector<uint8_t> bytes = testing_support::ReadBytes(original);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const size_t mdhd = text.find("mdhd");
        ASSERT_NE(mdhd, std::string_view::npos);
        ASSERT_EQ(bytes[mdhd + 4], 0); // version 0: 32-bit times, the duration after the scale
        for (size_t i = 0; i < 4; ++i) {
            bytes[mdhd + 20 + i] = uint8_t(claim >> (24 - 8 * i));
        }
        testing_support::WriteBytes(path, bytes);
        const media_testing::Decoded decoded = DecodeFile(path);
        ASSERT_EQ(decoded.formatStatus, B_OK);
        if (claim == 1000u) {
            EXPECT_EQ(decoded.announced, decodes);
        } else {
            EXPECT_LT(decoded.announced, decodes);
            EXPECT_GT(decoded.announced, decodes - 1024); // one AAC frame
        }
        EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);
        EXPECT_EQ(decoded.corrections.padded + decoded.corrections.dropped, 0);
    }
}

// A header claiming 2^40 frames over 1,000: the kit announces what the file holds, so nothing
// is sized from the claim.
TEST(HostileInput, HugeLengthClaimAnnouncesWhatTheFileHolds) {
    const audio_fixtures::Fixture& fixture = SharedFixture(Kind::ClaimsHugeLength);
    const media_testing::Decoded decoded = DecodeFile(fixture.path);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    EXPECT_EQ(decoded.announced, 1000);
    EXPECT_EQ(decoded.pass.bytes, audio_fixtures::SignalBytes16(1000, 2, 44100));
    EXPECT_EQ(decoded.corrections.padded + decoded.corrections.dropped, 0);
}

// Whatever FFmpeg thinks of these files, it says nothing on the program's standard output or
// error.
TEST(HostileInput, FfmpegStaysSilent) {
    const Kind kinds[] = {Kind::NotMedia, Kind::TruncatedFlac, Kind::ZeroRate, Kind::HugeRate,
                          Kind::ManyChannels};
    for (const Kind kind : kinds) {
        SharedFixture(kind); // made before anything is captured
    }
    testing_support::CaptureFd output(1);
    testing_support::CaptureFd errors(2);
    for (const Kind kind : kinds) {
        DecodeFile(SharedFixture(kind).path);
    }
    EXPECT_EQ(errors.Stop(), "");
    EXPECT_EQ(output.Stop(), "");
}

} // namespace
