// SPDX-License-Identifier: GPL-3.0-or-later
// A test's own decoder behind BMediaFile, through the seam that the application's tests use to
// reach refusals real files no longer reach.
#include <gtest/gtest.h>

#include "MediaDecoderSeam.h"
#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using media_private::ScopedDecoderOverride;
using media_private::TrackDecoder;
using media_testing::RefFor;
using media_testing::SharedFixture;

// Delivers 22,050 Hz float, a fixed number of frames of one value, and says it padded one.
class FloatDecoder final : public TrackDecoder {
public:
    explicit FloatDecoder(int64 frames) : frames_(frames) {}

    // Writes its own answer over whatever format was asked for, so a caller sees float at 22,050
    // Hz even after requesting something else. The 16-byte buffer has room for four mono floats,
    // though each read fills only one.
    status_t DecodedFormat(media_format* format) override {
        format->type = B_MEDIA_RAW_AUDIO;
        format->u.raw_audio.frame_rate = 22050.0f;
        format->u.raw_audio.channel_count = 1;
        format->u.raw_audio.format = media_raw_audio_format::B_AUDIO_FLOAT;
        format->u.raw_audio.byte_order = B_MEDIA_LITTLE_ENDIAN;
        format->u.raw_audio.buffer_size = 16;
        return B_OK;
    }
    int64 CountFrames() const override { return frames_; }
    // Multiplies before dividing, as the integer division would otherwise lose the fraction: 3
    // frames give 3000000 / 22050 = 136 microseconds.
    bigtime_t Duration() const override { return frames_ * 1000000 / 22050; }
    // Takes the position as it comes, without clamping it or changing the caller's value; one at
    // or past frames_ makes the next read report the end.
    status_t SeekToFrame(int64* frame, int32) override {
        next_ = *frame;
        return B_OK;
    }
    // Hands out one frame per call, so the number of successful reads equals the number of frames
    // left. The header is not filled in.
    status_t ReadFrames(void* buffer, int64* frameCount, media_header*) override {
        // The end is repeatable: next_ stays put, and further reads give zero frames and the same
        // status until a seek moves it back.
        if (next_ >= frames_) {
            *frameCount = 0;
            return B_LAST_BUFFER_ERROR;
        }
        *static_cast<float*>(buffer) = 0.25f;
        *frameCount = 1;
        next_++;
        return B_OK;
    }
    media_private::FrameCorrections Corrections() const override { return {1, 0}; }

private:
    int64 frames_;
    int64 next_ = 0;
};

class DecoderSeam : public testing::Test {
protected:
    // The seam checks the path as BMediaFile always does: a regular file must be there.
    fs::path MakeFile(const std::string& name) {
        const fs::path path = folder_ / name;
        // The content is no audio at all, which does not matter while an override supplies the
        // decoder.
        testing_support::WriteText(path, "not read");
        return path;
    }

    testing_support::TempDir folder_;
};

TEST_F(DecoderSeam, FileForwardsToTheTestsDecoder) {
    // Declared before the override, whose factory holds a reference to it, so that it outlives the
    // factory.
    std::vector<std::string> asked;
    ScopedDecoderOverride override(
        [&asked](const std::string& path) -> std::unique_ptr<TrackDecoder> {
            asked.push_back(path);
            return std::make_unique<FloatDecoder>(3);
        });
    const fs::path path = MakeFile("float.wav");
    const entry_ref ref = RefFor(path);
    BMediaFile file(&ref);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.CountTracks(), 1);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(file.TrackAt(1), nullptr);

    media_format format = media_testing::ShortAt44100();
    // The decoder's answer must come through unconverted, replacing the request.
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    EXPECT_EQ(format.u.raw_audio.format, media_raw_audio_format::B_AUDIO_FLOAT);
    EXPECT_EQ(format.u.raw_audio.frame_rate, 22050.0f);
    EXPECT_EQ(track->CountFrames(), 3);
    const media_testing::Pass pass = media_testing::ReadToEnd(*track, format);
    // Three frames at one per read; the read that reports the end is not counted.
    EXPECT_EQ(pass.reads, 3);
    EXPECT_EQ(pass.end, B_LAST_BUFFER_ERROR);
    EXPECT_EQ(media_private::CorrectionsOf(*track).padded, 1);

    // Released and asked for again: a decoder made afresh.
    EXPECT_EQ(file.ReleaseTrack(track), B_OK);
    ASSERT_NE(file.TrackAt(0), nullptr);
    // One call for the first open and track together, and a second only after the release.
    EXPECT_EQ(asked, (std::vector<std::string>{path.string(), path.string()}));
}

TEST_F(DecoderSeam, NullDecoderMeansNoTrack) {
    ScopedDecoderOverride override([](const std::string&) { return nullptr; });
    const entry_ref ref = RefFor(MakeFile("nothing.wav"));
    BMediaFile file(&ref);
    // Differs from the B_ERROR of a missing path: here the file exists, but nothing decodes it.
    EXPECT_EQ(file.InitCheck(), B_MEDIA_BAD_FORMAT);
    EXPECT_EQ(file.CountTracks(), 0);
    EXPECT_EQ(file.TrackAt(0), nullptr);
}

TEST_F(DecoderSeam, PathIsCheckedBeforeTheFactory) {
    bool asked = false;
    // Would supply a working decoder, so the failure below can only come from the path check.
    ScopedDecoderOverride override([&asked](const std::string&) -> std::unique_ptr<TrackDecoder> {
        asked = true;
        return std::make_unique<FloatDecoder>(1);
    });
    const entry_ref ref = RefFor(folder_ / "missing.wav");
    BMediaFile file(&ref);
    EXPECT_EQ(file.InitCheck(), B_ERROR);
    EXPECT_FALSE(asked);
}

TEST_F(DecoderSeam, OverridesNestAndEnd) {
    // A real FLAC file, since the last part opens it without an override. The lengths 10, 20 and
    // kSourceFrames tell which decoder answered.
    const entry_ref ref = RefFor(SharedFixture(audio_fixtures::Kind::Flac).path);
    {
        ScopedDecoderOverride outer(
            [](const std::string&) { return std::make_unique<FloatDecoder>(10); });
        {
            ScopedDecoderOverride inner(
                [](const std::string&) { return std::make_unique<FloatDecoder>(20); });
            BMediaFile file(&ref);
            EXPECT_EQ(file.TrackAt(0)->CountFrames(), 20);
        }
        // The inner override has ended with its scope, which must bring back the outer one and not
        // FFmpeg's decoder.
        BMediaFile file(&ref);
        EXPECT_EQ(file.TrackAt(0)->CountFrames(), 10);
    }
    BMediaFile file(&ref); // FFmpeg's again
    ASSERT_NE(file.TrackAt(0), nullptr);
    EXPECT_EQ(file.TrackAt(0)->CountFrames(), audio_fixtures::kSourceFrames);
}

} // namespace
