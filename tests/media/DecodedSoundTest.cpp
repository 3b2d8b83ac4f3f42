// SPDX-License-Identifier: GPL-3.0-or-later
// What a worker keeps of a track it decodes ahead: only a sound it can replay as the track gave
// it. A track whose format, buffer or length the replay could not honour is left to the
// importer's own decoder, so that decoding ahead never changes what a bank receives.
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "DecodedSound.h"

namespace {

using media_private::DecodedSound;
using media_private::FrameCorrections;
using media_private::TrackDecoder;

media_format Delivered(uint32 format, uint32 channels, size_t bufferBytes) {
    media_format delivered;
    delivered.type = B_MEDIA_RAW_AUDIO;
    delivered.u.raw_audio.frame_rate = 44100.0f;
    delivered.u.raw_audio.format = format;
    delivered.u.raw_audio.channel_count = channels;
    delivered.u.raw_audio.buffer_size = bufferBytes;
    return delivered;
}

TEST(DecodedSound, IsKeptOnlyInAFormatItsReplayHonours) {
    constexpr uint32 kShort = media_raw_audio_format::B_AUDIO_SHORT;
    constexpr int64 kMost = std::numeric_limits<int64>::max();
    struct Case {
        const char* what;
        uint32 format;
        uint32 channels;
        size_t bufferBytes;
        int64 frames;
        bool kept;
    };
    const Case cases[] = {
        {"stereo, a buffer of one frame", kShort, 2, 4, 1000, true},
        {"mono, a buffer of one frame", kShort, 1, 2, 1000, true},
        {"no frames", kShort, 2, 4096, 0, true},
        {"a buffer smaller than one stereo frame", kShort, 2, 3, 1000, false},
        {"a buffer smaller than one mono frame", kShort, 1, 1, 1000, false},
        {"no buffer", kShort, 2, 0, 1000, false},
        {"no channel", kShort, 0, 4096, 1000, false},
        {"float samples", media_raw_audio_format::B_AUDIO_FLOAT, 2, 4096, 1000, false},
        {"a negative count", kShort, 2, 4096, -1, false},
        {"a count past any size", kShort, 2, 4096, kMost / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedSound sound;
        sound.delivered = Delivered(c.format, c.channels, c.bufferBytes);
        sound.frames = c.frames;
        DecodedSound::Size size;
        ASSERT_EQ(sound.Measure(&size), c.kept);
        if (c.kept) {
            EXPECT_EQ(size.frameBytes, int64(c.channels) * 2);
            EXPECT_EQ(size.soundBytes, c.frames * int64(c.channels) * 2);
            EXPECT_EQ(size.cost, DecodedSound::Cost(size.soundBytes, size.expectedReads));
        }
    }
}

// A stereo track of frames, read in buffers of bufferFrames; its count may change once its
// last frame was read, as a decoder's that learns its length only at the end would.
class CountedTrack final : public TrackDecoder {
public:
    CountedTrack(int64 frames, int64 bufferFrames, int64 countAfterwards)
        : frames_(frames), bufferFrames_(bufferFrames), countAfterwards_(countAfterwards) {}

    status_t DecodedFormat(media_format* format) override {
        *format = Delivered(media_raw_audio_format::B_AUDIO_SHORT, 2, size_t(bufferFrames_ * 4));
        return B_OK;
    }
    int64 CountFrames() const override { return read_ < frames_ ? frames_ : countAfterwards_; }
    bigtime_t Duration() const override { return CountFrames() * 1000000 / 44100; }
    status_t SeekToFrame(int64* frame, int32) override {
        read_ = *frame = 0;
        return B_OK;
    }
    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) override {
        *frameCount = std::min(bufferFrames_, frames_ - read_);
        if (*frameCount == 0) {
            return B_LAST_BUFFER_ERROR;
        }
        auto* samples = static_cast<int16*>(buffer);
        for (int64 i = 0; i < *frameCount * 2; ++i) {
            samples[i] = int16(read_ * 2 + i);
        }
        header->size_used = size_t(*frameCount * 4);
        header->start_time = read_ * 1000000 / 44100;
        read_ += *frameCount;
        return B_OK;
    }
    FrameCorrections Corrections() const override { return {0, 0}; }

private:
    const int64 frames_;
    const int64 bufferFrames_;
    const int64 countAfterwards_;
    int64 read_ = 0;
};

// Decodes track as a worker does, from the count it announced before reading.
bool RecordAhead(TrackDecoder& track, DecodedSound* sound) {
    sound->delivered = Delivered(0, 0, 0);
    track.DecodedFormat(&sound->delivered);
    int64 frame = 0;
    track.SeekToFrame(&frame, 0);
    sound->frames = track.CountFrames();
    DecodedSound::Size size;
    return sound->Measure(&size) && sound->Record(track, size, [] { return false; });
}

TEST(DecodedSound, KeepsEveryReadOfATrackWhoseLengthHeld) {
    CountedTrack track(1000, 256, 1000);
    DecodedSound sound;
    ASSERT_TRUE(RecordAhead(track, &sound));
    ASSERT_EQ(sound.reads.size(), 4u);
    EXPECT_EQ(sound.reads[0].frames, 256);
    EXPECT_EQ(sound.reads[3].frames, 1000 - 3 * 256);
    EXPECT_EQ(sound.reads[3].header.start_time, 768 * 1000000 / 44100);
    EXPECT_EQ(sound.bytes, 4000);
    EXPECT_EQ(sound.end, B_LAST_BUFFER_ERROR);
    const auto* samples = reinterpret_cast<const int16*>(sound.data.Data());
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1999], 1999);
}

// A length that changed while the track was read is not what its replay would announce: the
// sound is not handed over, whichever way the count moved.
TEST(DecodedSound, IsNotKeptWhenItsLengthChangedWhileRead) {
    for (const int64 afterwards : {999, 1001, 0}) {
        SCOPED_TRACE(afterwards);
        CountedTrack track(1000, 256, afterwards);
        DecodedSound sound;
        EXPECT_FALSE(RecordAhead(track, &sound));
    }
}

TEST(DecodedSound, StopsWhenCancelled) {
    CountedTrack track(1000, 256, 1000);
    DecodedSound sound;
    sound.delivered = Delivered(0, 0, 0);
    track.DecodedFormat(&sound.delivered);
    sound.frames = track.CountFrames();
    DecodedSound::Size size;
    ASSERT_TRUE(sound.Measure(&size));
    int asked = 0;
    EXPECT_FALSE(sound.Record(track, size, [&asked] { return ++asked == 3; }));
    EXPECT_EQ(sound.reads.size(), 2u);
}

} // namespace
