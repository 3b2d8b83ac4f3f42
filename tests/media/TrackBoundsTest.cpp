// SPDX-License-Identifier: GPL-3.0-or-later
// A track's edges as a caller meets them: a seek stops at the last frame, and a buffer asked
// smaller than one frame still delivers the whole sound, a frame a read.
#include <cstdint>
#include <limits>
#include <vector>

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

// A seek past the end stands at the end: the frame it answers is the count, and the next read
// delivers nothing. Resampled and packet-counted tracks too.
TEST(TrackBounds, SeeksPastTheEndStopAtTheLastFrame) {
    for (const Kind kind : {Kind::Stereo16, Kind::Rate48000, Kind::Mp3Gapless}) {
        SCOPED_TRACE(audio_fixtures::Name(kind));
        const entry_ref ref = RefFor(SharedFixture(kind).path);
        BMediaFile file(&ref);
        BMediaTrack* track = file.TrackAt(0);
        ASSERT_NE(track, nullptr);
        media_format format = ShortAt44100();
        ASSERT_EQ(track->DecodedFormat(&format), B_OK);
        const int64 count = track->CountFrames();
        ASSERT_GT(count, 0);
        std::vector<uint8_t> buffer(format.u.raw_audio.buffer_size);
        for (const int64 target :
             {count, count + 1, count + 100000, std::numeric_limits<int64>::max()}) {
            SCOPED_TRACE(target);
            int64 frame = target;
            ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
            EXPECT_EQ(frame, count);
            int64 frames = -1;
            media_header header;
            EXPECT_NE(track->ReadFrames(buffer.data(), &frames, &header), B_OK);
            EXPECT_EQ(frames, 0);
        }
        // And the track still reads from its start afterwards.
        int64 frame = 0;
        ASSERT_EQ(track->SeekToFrame(&frame), B_OK);
        EXPECT_EQ(media_testing::FramesIn(media_testing::ReadToEnd(*track, format).bytes, format),
                  count);
        file.ReleaseTrack(track);
    }
}

// Buffers asked smaller than a frame (or not a whole number of them) round to whole frames,
// one at the least, and the sound read through them is the sound read in large buffers.
TEST(TrackBounds, BuffersBelowOneFrameHoldOneFrame) {
    struct Case {
        Kind kind;
        size_t asked;
        size_t delivered;
    };
    const Case cases[] = {
        {Kind::Stereo16, 1, 4}, {Kind::Stereo16, 3, 4}, {Kind::Stereo16, 4, 4},
        {Kind::Stereo16, 7, 4}, {Kind::Stereo16, 8, 8}, {Kind::Mono16, 1, 2},
        {Kind::Mono16, 2, 2},   {Kind::Mono16, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(audio_fixtures::Name(c.kind) + " asking " + std::to_string(c.asked));
        const media_testing::Decoded large = DecodeFile(SharedFixture(c.kind).path);
        media_format request = ShortAt44100();
        request.u.raw_audio.buffer_size = c.asked;
        const media_testing::Decoded small = DecodeFile(SharedFixture(c.kind).path, request);
        ASSERT_EQ(small.formatStatus, B_OK);
        EXPECT_EQ(small.format.u.raw_audio.buffer_size, c.delivered);
        EXPECT_TRUE(small.pass.withinBuffer);
        EXPECT_TRUE(small.pass.headersAgree);
        EXPECT_EQ(small.pass.bytes, large.pass.bytes);
        EXPECT_EQ(small.pass.reads, int64_t(large.pass.bytes.size() / c.delivered));
    }
}

} // namespace
