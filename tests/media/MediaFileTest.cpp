// SPDX-License-Identifier: GPL-3.0-or-later
// BMediaFile's tracks: the audio streams in the file's order, given out and taken back.
#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"

namespace fs = std::filesystem;

namespace {

using audio_fixtures::Kind;
using media_testing::RefFor;
using media_testing::SharedFixture;
using media_testing::SharedFolder;
using media_testing::ShortAt44100;

// A Matroska file holding a video stream, then the stereo sound, then the mono one.
fs::path VideoThenTwoSounds() {
    // Each call writes the same file name again, and -y lets ffmpeg overwrite what an earlier test
    // left there.
    const fs::path path = SharedFolder() / "video-and-two-sounds.mkv";
    // Inputs are numbered in the order of their -i: 0 is the generated colour, 1 the stereo sound,
    // 2 the mono one. The -map options fix the order of the streams in the output, which the tests
    // rely on. FLAC is lossless, so the 16-bit samples can later be compared byte for byte.
    const std::vector<std::string> command{"ffmpeg",
                                           "-v",
                                           "error",
                                           "-nostdin",
                                           "-y",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "color=c=red:s=32x32:d=1:r=5",
                                           "-i",
                                           SharedFixture(Kind::Stereo16).path.string(),
                                           "-i",
                                           SharedFixture(Kind::Mono16).path.string(),
                                           "-map",
                                           "0:v",
                                           "-map",
                                           "1:a",
                                           "-map",
                                           "2:a",
                                           "-c:v",
                                           "ffv1",
                                           "-c:a",
                                           "flac",
                                           path.string()};
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
    // run the path is still returned and the test goes on.
    EXPECT_EQ(audio_fixtures::RunProgram(command), 0);
    return path;
}

// An MP3 carrying a cover picture, which FFmpeg shows as a video stream.
fs::path Mp3WithCover() {
    const fs::path cover = SharedFolder() / "cover.png";
    const fs::path path = SharedFolder() / "with-cover.mp3";
    // The picture has to be written first, since the second command takes it as an input.
    EXPECT_EQ(
        audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    "color=c=blue:s=32x32", "-frames:v", "1", cover.string()}),
        0);
    // With -c copy neither stream is encoded again, and attached_pic marks the picture as a cover
    // instead of ordinary video.
    EXPECT_EQ(audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                          SharedFixture(Kind::Mp3Gapless).path.string(), "-i",
                                          cover.string(), "-map", "0:a", "-map", "1:v", "-c",
                                          "copy", "-disposition:v", "attached_pic", path.string()}),
              0);
    return path;
}

// Answers 0 when no format can be agreed on, which no expectation here accepts. The track must not
// be null.
uint32 ChannelsOf(BMediaTrack* track) {
    media_format format = ShortAt44100();
    return track->DecodedFormat(&format) == B_OK ? format.u.raw_audio.channel_count : 0;
}

// The video comes first in the file, yet index 0 has to be the stereo sound, so indexes count
// audio streams only. The differing channel counts tell the two tracks apart.
TEST(MediaFile, TracksAreTheAudioStreamsInTheFilesOrder) {
    const entry_ref ref = RefFor(VideoThenTwoSounds());
    BMediaFile file(&ref);
    ASSERT_EQ(file.InitCheck(), B_OK);
    ASSERT_EQ(file.CountTracks(), 2);
    EXPECT_EQ(ChannelsOf(file.TrackAt(0)), 2u);
    EXPECT_EQ(ChannelsOf(file.TrackAt(1)), 1u);
    // Valid indexes are 0 and 1; one past the end and a negative one both give null.
    EXPECT_EQ(file.TrackAt(2), nullptr);
    EXPECT_EQ(file.TrackAt(-1), nullptr);
}

TEST(MediaFile, CoverPictureIsNoTrack) {
    const entry_ref ref = RefFor(Mp3WithCover());
    BMediaFile file(&ref);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.CountTracks(), 1);
    EXPECT_EQ(ChannelsOf(file.TrackAt(0)), 2u);
}

// Two tracks of one file read in turns, each delivering its own sound whole.
TEST(MediaFile, TracksDecodeIndependently) {
    const entry_ref ref = RefFor(VideoThenTwoSounds());
    BMediaFile file(&ref);
    BMediaTrack* stereo = file.TrackAt(0);
    BMediaTrack* mono = file.TrackAt(1);
    ASSERT_NE(stereo, nullptr);
    ASSERT_NE(mono, nullptr);
    // DecodedFormat writes its answer into the format it is given, so each track gets a request of
    // its own.
    media_format stereoFormat = ShortAt44100();
    media_format monoFormat = ShortAt44100();
    ASSERT_EQ(stereo->DecodedFormat(&stereoFormat), B_OK);
    ASSERT_EQ(mono->DecodedFormat(&monoFormat), B_OK);
    // One buffer serves both tracks, because the bytes of each read are copied out before the next
    // read overwrites them.
    std::vector<uint8_t> buffer(stereoFormat.u.raw_audio.buffer_size);
    std::vector<uint8_t> stereoBytes;
    std::vector<uint8_t> monoBytes;
    bool stereoDone = false;
    bool monoDone = false;
    // One read from each track per round, so their positions in the file interleave. The flags
    // keep a finished track from being read again while the other goes on.
    while (!stereoDone || !monoDone) {
        int64 frames = 0;
        if (!stereoDone) {
            stereoDone = stereo->ReadFrames(buffer.data(), &frames) != B_OK;
            // The copy also runs after the read that ends the track, so that read has to leave
            // frames at 0. A stereo frame is 2 channels of 2 bytes: 1000 frames add 4000 bytes.
            stereoBytes.insert(stereoBytes.end(), buffer.begin(), buffer.begin() + frames * 4);
        }
        if (!monoDone) {
            monoDone = mono->ReadFrames(buffer.data(), &frames) != B_OK;
            monoBytes.insert(monoBytes.end(), buffer.begin(), buffer.begin() + frames * 2);
        }
    }
    // Comparing whole vectors checks length and content together, so a lost, repeated or swapped
    // buffer fails the test.
    EXPECT_EQ(stereoBytes, audio_fixtures::SignalBytes16(audio_fixtures::kSourceFrames, 2, 44100));
    EXPECT_EQ(monoBytes, audio_fixtures::SignalBytes16(audio_fixtures::kSourceFrames, 1, 44100));
}

TEST(MediaFile, ReleasedTrackCanBeAskedForAgain) {
    const entry_ref ref = RefFor(SharedFixture(Kind::Flac).path);
    BMediaFile file(&ref);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(file.TrackAt(0), track); // the same track while it is out
    EXPECT_EQ(file.ReleaseTrack(track), B_OK);
    EXPECT_EQ(file.ReleaseTrack(nullptr), B_BAD_VALUE);

    // The new pointer is not compared with the old one, only shown to be usable by its full frame
    // count.
    BMediaTrack* again = file.TrackAt(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->CountFrames(), audio_fixtures::kSourceFrames);

    // A second object on the same reference: a track belongs to the BMediaFile that gave it out,
    // not to the file on disk.
    BMediaFile other(&ref);
    EXPECT_EQ(other.ReleaseTrack(again), B_BAD_VALUE); // not that file's track
}

TEST(MediaFile, NullReferenceIsABadValue) {
    // The constructor cannot return an error, so InitCheck carries it, and TrackAt may still be
    // called and answers null.
    BMediaFile file(nullptr);
    EXPECT_EQ(file.InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(file.TrackAt(0), nullptr);
}

} // namespace
