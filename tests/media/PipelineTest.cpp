// SPDX-License-Identifier: GPL-3.0-or-later
// A long stream decoded ahead on a thread of its own delivers what decoding on the reading
// thread delivers: the same bytes, reads, counts and end, after seeks and restarts too, and a
// track dropped mid-stream stops its thread.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "FramePipeline.h"
#include "InputFile.h"
#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"

namespace {

namespace fs = std::filesystem;
using media_private::PipelineLimits;

// Sets the pipeline's limits for one test.
class ScopedLimits {
public:
    explicit ScopedLimits(const PipelineLimits& limits)
        : previous_(media_private::CurrentPipelineLimits()) {
        media_private::SetPipelineLimits(limits);
    }
    ~ScopedLimits() { media_private::SetPipelineLimits(previous_); }
    ScopedLimits(const ScopedLimits&) = delete;
    ScopedLimits& operator=(const ScopedLimits&) = delete;

private:
    const PipelineLimits previous_;
};

// Decoding on the reading thread only.
PipelineLimits Off() {
    PipelineLimits limits;
    limits.enabled = false;
    return limits;
}

// A thread for every compressed stream, however short and whether resampled or not, with a
// queue of a few frames, so that the decoder waits for the reader again and again.
PipelineLimits Eager() {
    PipelineLimits limits;
    limits.leastMilliseconds = 0;
    limits.queueBytes = 16 * 1024;
    limits.resampledOnly = false;
    return limits;
}

enum class Depth { Bits16, Bits24 };

struct Case {
    const char* name;
    int rate;
    int channels;
    int64_t frames;
    Depth depth;
    const char* extension;
    std::vector<std::string> options; // ffmpeg's, for the encoding; none: the WAV itself
    bool damaged = false;             // bytes in the middle of the file written over
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The fixtures' signal with a stretch of digital silence in its second third, so that both
// the exact and the dithered paths of the conversions are taken.
std::vector<uint8_t> SourceBytes(const Case& c) {
    std::vector<uint8_t> bytes = c.depth == Depth::Bits16
                                     ? audio_fixtures::SignalBytes16(c.frames, c.channels, c.rate)
                                     : audio_fixtures::SignalBytes24(c.frames, c.channels, c.rate);
    const size_t frameBytes = bytes.size() / size_t(c.frames);
    std::memset(bytes.data() + size_t(c.frames / 3) * frameBytes, 0,
                size_t(c.frames / 3) * frameBytes);
    return bytes;
}

fs::path MakeFile(const Case& c) {
    const fs::path folder = media_testing::SharedFolder();
    const fs::path wav = folder / (std::string(c.name) + "-source.wav");
    audio_fixtures::WavHeader header;
    header.rate = uint32_t(c.rate);
    header.channels = uint16_t(c.channels);
    header.bitsPerSample = c.depth == Depth::Bits16 ? 16 : 24;
    audio_fixtures::WriteWav(wav, header, SourceBytes(c));
    fs::path out = wav;
    if (!c.options.empty()) {
        out = folder / (std::string(c.name) + "." + c.extension);
        std::vector<std::string> argv = {"ffmpeg", "-v", "error",     "-nostdin",
                                         "-y",     "-i", wav.string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(out.string());
        EXPECT_EQ(audio_fixtures::RunProgram(argv), 0) << c.name;
        fs::remove(wav);
    }
    if (c.damaged) {
        // Garbage over a few frames' worth in the middle: the decoder skips what it cannot
        // decode and goes on after it.
        const auto size = fs::file_size(out);
        FILE* file = std::fopen(out.c_str(), "r+b");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            std::vector<uint8_t> garbage(4096);
            for (size_t i = 0; i < garbage.size(); ++i) {
                garbage[i] = uint8_t(i * 7919 + 13);
            }
            std::fseek(file, long(size / 2), SEEK_SET);
            std::fwrite(garbage.data(), 1, garbage.size(), file);
            std::fclose(file);
        }
    }
    return out;
}

// Everything a decode delivered that must not depend on where decoding ran.
void ExpectSame(const media_testing::Decoded& inline_, const media_testing::Decoded& ahead) {
    ASSERT_EQ(inline_.formatStatus, B_OK);
    EXPECT_EQ(ahead.formatStatus, inline_.formatStatus);
    EXPECT_EQ(ahead.format.u.raw_audio.frame_rate, inline_.format.u.raw_audio.frame_rate);
    EXPECT_EQ(ahead.format.u.raw_audio.channel_count, inline_.format.u.raw_audio.channel_count);
    EXPECT_EQ(ahead.format.u.raw_audio.buffer_size, inline_.format.u.raw_audio.buffer_size);
    EXPECT_EQ(ahead.announced, inline_.announced);
    EXPECT_EQ(ahead.duration, inline_.duration);
    EXPECT_EQ(ahead.pass.reads, inline_.pass.reads);
    EXPECT_EQ(ahead.pass.end, inline_.pass.end);
    EXPECT_TRUE(ahead.pass.withinBuffer);
    EXPECT_TRUE(ahead.pass.headersAgree);
    EXPECT_EQ(ahead.corrections.padded, inline_.corrections.padded);
    EXPECT_EQ(ahead.corrections.dropped, inline_.corrections.dropped);
    EXPECT_EQ(ahead.corrections.lost, inline_.corrections.lost);
    EXPECT_EQ(ahead.corrections.firstLost, inline_.corrections.firstLost);
    ASSERT_EQ(ahead.pass.bytes.size(), inline_.pass.bytes.size());
    EXPECT_TRUE(ahead.pass.bytes == inline_.pass.bytes) << "the sound differs";
}

class PipelineBytes : public testing::TestWithParam<Case> {};

TEST_P(PipelineBytes, SameAsDecodingInline) {
    const Case& c = GetParam();
    const fs::path path = MakeFile(c);
    ASSERT_TRUE(fs::exists(path));

    media_testing::Decoded inline_;
    {
        const ScopedLimits off(Off());
        const int64 before = media_private::PipelinesThreaded();
        inline_ = media_testing::DecodeFile(path);
        EXPECT_EQ(media_private::PipelinesThreaded(), before);
    }
    ASSERT_EQ(inline_.formatStatus, B_OK);
    ASSERT_GT(inline_.pass.bytes.size(), 0u);
    // A sound file decodes to its end; a damaged one loses frames, which silence makes up
    // for in their place (FLAC) or at the end, the same whichever thread decoded.
    if (c.damaged) {
        EXPECT_GT(inline_.corrections.padded + inline_.corrections.lost, 0);
    } else {
        EXPECT_EQ(inline_.corrections.padded, 0);
        EXPECT_EQ(inline_.corrections.lost, 0);
    }

    const ScopedLimits eager(Eager());
    const int64 before = media_private::PipelinesThreaded();
    const media_testing::Decoded ahead = media_testing::DecodeFile(path);
    EXPECT_EQ(media_private::PipelinesThreaded(), before + 1);
    ExpectSame(inline_, ahead);
}

// Lengths that are no multiple of any codec's frame or of the read buffer.
constexpr int64_t kShort = 44100 + 777;
constexpr int64_t kLong = 7 * 44100 + 1234;

INSTANTIATE_TEST_SUITE_P(
    Formats, PipelineBytes,
    testing::Values(
        Case{"flac16_stereo", 44100, 2, kLong, Depth::Bits16, "flac", {"-c:a", "flac"}},
        Case{"flac24_mono", 44100, 1, kShort, Depth::Bits24, "flac", {"-c:a", "flac"}},
        Case{"flac16_damaged", 44100, 2, kLong, Depth::Bits16, "flac", {"-c:a", "flac"}, true},
        Case{"mp3_stereo",
             44100,
             2,
             kLong,
             Depth::Bits16,
             "mp3",
             {"-c:a", "libmp3lame", "-b:a", "128k"}},
        Case{"mp3_mono_damaged",
             44100,
             1,
             kLong,
             Depth::Bits16,
             "mp3",
             {"-c:a", "libmp3lame", "-b:a", "96k"},
             true},
        Case{"opus_stereo", 48000, 2, kLong, Depth::Bits16, "opus", {"-c:a", "libopus"}},
        Case{"opus_mono_short", 48000, 1, kShort, Depth::Bits16, "opus", {"-c:a", "libopus"}},
        Case{"vorbis_ogg48k", 48000, 2, kLong, Depth::Bits16, "ogg", {"-c:a", "libvorbis"}},
        Case{"vorbis_webm_mono", 44100, 1, kShort, Depth::Bits16, "webm", {"-c:a", "libvorbis"}},
        Case{"aac_m4a", 44100, 2, kShort, Depth::Bits16, "m4a", {"-c:a", "aac"}},
        Case{"flac48k24_stereo", 48000, 2, kLong, Depth::Bits24, "flac", {"-c:a", "flac"}},
        Case{"flac48k24_mono_short", 48000, 1, kShort, Depth::Bits24, "flac", {"-c:a", "flac"}},
        Case{"flac24_stereo", 44100, 2, kLong, Depth::Bits24, "flac", {"-c:a", "flac"}}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// The default limits: a thread for a compressed stream of several seconds that is resampled;
// none for a short one, for one at the output's rate, nor for plain PCM, whose decoding is a
// copy.
TEST(Pipeline, OnlyLongResampledStreamsGetAThread) {
    const struct {
        Case file;
        bool threaded;
    } rows[] = {
        {{"default_short", 48000, 2, kShort, Depth::Bits16, "flac", {"-c:a", "flac"}}, false},
        {{"default_long", 48000, 1, kLong, Depth::Bits16, "flac", {"-c:a", "flac"}}, true},
        {{"default_44100", 44100, 2, kLong, Depth::Bits16, "mp3", {"-c:a", "libmp3lame"}}, false},
        {{"default_pcm", 48000, 2, kLong, Depth::Bits24, "wav", {}}, false},
        {{"default_ogg", 44100, 2, kLong, Depth::Bits16, "ogg", {"-c:a", "libvorbis"}}, false},
        {{"default_ogg48k", 48000, 1, kLong, Depth::Bits16, "ogg", {"-c:a", "libvorbis"}}, true},
    };
    const ScopedLimits defaults{PipelineLimits{}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.name);
        const int64 start = media_private::PipelinesThreaded();
        EXPECT_EQ(media_testing::DecodeFile(MakeFile(row.file)).formatStatus, B_OK);
        EXPECT_EQ(media_private::PipelinesThreaded(), start + (row.threaded ? 1 : 0));
    }
}

// What one track delivers over a script of reads and seeks, each read's bytes in order.
struct Script {
    int readsFirst;     // reads before the seek
    int64 seekTo;       // then a seek to this frame
    int readsAfter;     // then this many reads (-1: to the end)
    bool dropMidStream; // the file is released with the decoder still ahead
};

std::vector<std::vector<uint8_t>> RunScript(const fs::path& path, const Script& script) {
    std::vector<std::vector<uint8_t>> reads;
    const entry_ref ref = media_testing::RefFor(path);
    auto file = std::make_unique<BMediaFile>(&ref);
    BMediaTrack* track = file->TrackAt(0);
    EXPECT_NE(track, nullptr);
    if (track == nullptr) {
        return reads;
    }
    media_format format = media_testing::ShortAt44100();
    EXPECT_EQ(track->DecodedFormat(&format), B_OK);
    std::vector<uint8_t> buffer(format.u.raw_audio.buffer_size);
    const size_t frameBytes = size_t(format.u.raw_audio.channel_count) * 2;
    const auto read = [&] {
        int64 frames = 0;
        media_header header;
        const status_t status = track->ReadFrames(buffer.data(), &frames, &header);
        std::vector<uint8_t> got(buffer.begin(), buffer.begin() + long(frames * frameBytes));
        got.push_back(uint8_t(status)); // the end is part of what is compared
        reads.push_back(std::move(got));
        return status == B_OK;
    };
    for (int i = 0; i < script.readsFirst && read(); ++i) {
    }
    int64 frame = script.seekTo;
    EXPECT_EQ(track->SeekToFrame(&frame), B_OK);
    reads.push_back({uint8_t(frame & 0xff), uint8_t(frame >> 8 & 0xff)});
    for (int i = 0; (script.readsAfter < 0 || i < script.readsAfter) && read(); ++i) {
    }
    if (!script.dropMidStream) {
        file->ReleaseTrack(track);
    }
    file.reset(); // with the track, when it was not released
    return reads;
}

// Seeks restart decoding from the first frame; a pass abandoned for another leaves nothing
// behind, and a track dropped while its thread is ahead of it stops that thread. Run under
// ThreadSanitizer and AddressSanitizer, the drops also prove that the thread is joined
// before what it decodes from goes away.
TEST(Pipeline, SeeksRestartsAndDropsMidStream) {
    const Case mp3{"seek_mp3", 44100, 2, kLong, Depth::Bits16, "mp3", {"-c:a", "libmp3lame"}};
    const Case opus{"seek_opus", 48000, 1, kLong, Depth::Bits16, "opus", {"-c:a", "libopus"}};
    const Case flac{"seek_flac", 44100, 2, kLong, Depth::Bits24, "flac", {"-c:a", "flac"}};
    const std::vector<Script> scripts = {
        {3, 0, -1, false},             // back to the start after a few reads
        {5, 100000, -1, false},        // forward, into the middle
        {20, 1234, 4, true},           // back, a few reads, then dropped with the decoder ahead
        {0, 200000, 2, true},          // a seek before any read, dropped soon after
        {2, 1'000'000'000, -1, false}, // past the end: nothing more, the end as without it
    };
    for (const Case& c : {mp3, opus, flac}) {
        const fs::path path = MakeFile(c);
        for (size_t i = 0; i < scripts.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " script " + std::to_string(i));
            std::vector<std::vector<uint8_t>> inline_;
            {
                const ScopedLimits off(Off());
                inline_ = RunScript(path, scripts[i]);
            }
            ASSERT_GT(inline_.size(), 1u);
            const ScopedLimits eager(Eager());
            const int64 before = media_private::PipelinesThreaded();
            const std::vector<std::vector<uint8_t>> ahead = RunScript(path, scripts[i]);
            EXPECT_GT(media_private::PipelinesThreaded(), before);
            ASSERT_EQ(ahead.size(), inline_.size());
            for (size_t read = 0; read < inline_.size(); ++read) {
                EXPECT_TRUE(ahead[read] == inline_[read]) << "read " << read;
            }
        }
    }
}

// A source of numbered frames that fails after a few, to see the pipeline hand on both as
// they came. Like a decoder writing into memory of its own, it may give frames that are not
// reference counted and whose memory its next frame reuses.
class NumberedSource final : public media_private::FrameSource {
public:
    NumberedSource(media_private::FormatContextPtr demuxer, int frames, status_t failure,
                   bool ownMemory)
        : FrameSource(std::move(demuxer), 0), frames_(frames), failure_(failure),
          ownMemory_(ownMemory) {}

    status_t Next(AVFrame* frame, bool* got) override {
        *got = false;
        fresh_ = false;
        ++calls_;
        if (made_ == frames_) {
            return failure_;
        }
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = 44100;
        frame->nb_samples = kSamples;
        av_channel_layout_default(&frame->ch_layout, 1);
        if (ownMemory_) {
            frame->data[0] = reinterpret_cast<uint8_t*>(memory_.data());
            frame->extended_data = frame->data;
            frame->linesize[0] = int(sizeof memory_);
        } else if (av_frame_get_buffer(frame, 0) < 0) {
            return B_NO_MEMORY;
        }
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < kSamples; ++i) {
            samples[i] = int16_t(made_ * 1000 + i);
        }
        ++made_;
        *got = true;
        return B_OK;
    }

    int Calls() const { return calls_; }

    static constexpr int kSamples = 300;

private:
    status_t Open(int* sourceBits) override {
        *sourceBits = 16;
        return B_OK;
    }

    const int frames_;
    const status_t failure_;
    const bool ownMemory_;
    int made_ = 0;
    int calls_ = 0;
    std::array<int16_t, kSamples> memory_{};
};

TEST(Pipeline, HandsOnFramesThenTheEndInOrder) {
    // A compressed stream's demuxer, so that its length earns a thread; the frames are the
    // source's own.
    const audio_fixtures::Fixture& flac = media_testing::SharedFixture(audio_fixtures::Kind::Flac);
    struct Row {
        const char* name;
        status_t end;
        bool ownMemory;
    };
    for (const Row& row : {Row{"end", B_OK, false}, Row{"failure", B_NO_MEMORY, false},
                           Row{"own memory", B_IO_ERROR, true}}) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<const media_private::InputFile> input;
        ASSERT_EQ(media_private::InputFile::Open(flac.path.string(), &input), B_OK);
        media_private::FormatContextPtr demuxer;
        ASSERT_EQ(media_private::OpenDemuxer(input, &demuxer), B_OK);
        constexpr int kFrames = 40;
        auto owned =
            std::make_unique<NumberedSource>(std::move(demuxer), kFrames, row.end, row.ownMemory);
        const NumberedSource& source = *owned;

        const ScopedLimits eager(Eager()); // a queue of a few frames: the source waits too
        const int64 threaded = media_private::PipelinesThreaded();
        media_private::FramePipeline pipeline(std::move(owned));
        ASSERT_EQ(pipeline.Start(), B_OK);
        pipeline.ExpectFrames(kFrames * NumberedSource::kSamples);
        EXPECT_TRUE(pipeline.Fresh());
        media_private::FramePtr frame(av_frame_alloc());
        bool got = false;
        ASSERT_EQ(pipeline.Next(frame.get(), &got), B_OK);
        ASSERT_TRUE(got);
        av_frame_unref(frame.get());
        EXPECT_EQ(media_private::PipelinesThreaded(), threaded + 1);
        for (int n = 1; n < kFrames; ++n) {
            ASSERT_EQ(pipeline.Next(frame.get(), &got), B_OK) << "frame " << n;
            ASSERT_TRUE(got) << "frame " << n;
            ASSERT_EQ(frame->nb_samples, NumberedSource::kSamples);
            const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
            EXPECT_EQ(samples[0], int16_t(n * 1000));
            EXPECT_EQ(samples[NumberedSource::kSamples - 1],
                      int16_t(n * 1000 + NumberedSource::kSamples - 1));
            av_frame_unref(frame.get());
            EXPECT_FALSE(pipeline.Fresh());
        }
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(pipeline.Next(frame.get(), &got), row.end);
            EXPECT_FALSE(got);
        }
        // The thread has ended at the end: the source was not asked past it.
        EXPECT_EQ(source.Calls(), kFrames + 1);
        // Packets offered once decoding is under way are refused, as by a source that began.
        EXPECT_FALSE(pipeline.DecodeFrom(std::make_shared<media_private::PacketQueue>()));
    }
}

} // namespace
