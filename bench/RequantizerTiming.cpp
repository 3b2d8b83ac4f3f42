// SPDX-License-Identifier: GPL-3.0-or-later
// Times the media kit's Requantizer alone on a minute of stereo sound with detail below 16 bits
// (every block dithered) and on 16-bit material in deeper samples (every block exact), in the
// frame sizes decoders deliver, for the sample formats that reach it. As from a decoder, the
// frames come from the cache: a few of them, taken in turn. Prints the best of a few runs per
// case, in nanoseconds per sample. Not a test: timings depend on the machine.
//
//   requantizer_timing [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Requantizer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 60 * kRate; // about: a whole number of frames of each case
constexpr int kDistinctFrames = 16;

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct Case {
    const char* name;
    AVSampleFormat format;
    int frameSize; // frames per decoded frame
    bool exact;    // 16-bit material, or detail below 16 bits
};

// value is in full scale (-1 .. 1).
void Store(AVSampleFormat packed, uint8_t* to, double value) {
    switch (packed) {
    case AV_SAMPLE_FMT_S32: {
        const int32_t sample =
            int32_t(std::clamp(std::lrint(value * 2147483648.0), long(INT32_MIN), long(INT32_MAX)));
        std::memcpy(to, &sample, sizeof sample);
        break;
    }
    case AV_SAMPLE_FMT_DBL:
        std::memcpy(to, &value, sizeof value);
        break;
    default: {
        const float sample = float(value);
        std::memcpy(to, &sample, sizeof sample);
        break;
    }
    }
}

std::vector<FramePtr> Frames(const Case& test) {
    const AVSampleFormat packed = av_get_packed_sample_fmt(test.format);
    const bool planar = av_sample_fmt_is_planar(test.format) != 0;
    const size_t bytes = size_t(av_get_bytes_per_sample(packed));
    std::vector<FramePtr> frames;
    for (int first = 0; first < kDistinctFrames * test.frameSize; first += test.frameSize) {
        FramePtr frame(av_frame_alloc());
        frame->format = test.format;
        frame->nb_samples = test.frameSize;
        frame->sample_rate = kRate;
        av_channel_layout_default(&frame->ch_layout, kChannels);
        if (av_frame_get_buffer(frame.get(), 0) != 0) {
            std::fprintf(stderr, "requantizer_timing: out of memory\n");
            std::exit(1);
        }
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double t = double(first + i) / kRate;
            for (int channel = 0; channel < kChannels; ++channel) {
                double value = 0.6 * std::sin(2 * M_PI * (440.0 + 110.0 * channel) * t) +
                               0.3 * std::sin(2 * M_PI * 3001.0 * t);
                if (test.exact) {
                    value = std::rint(value * 32768.0) / 32768.0;
                }
                const size_t index = planar ? size_t(i) : size_t(i * kChannels + channel);
                Store(packed, frame->extended_data[planar ? channel : 0] + index * bytes, value);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

size_t Calls(const Case& test) {
    return size_t((kFrames + test.frameSize - 1) / test.frameSize);
}

// Seconds for one pass over a minute of frames, written into out.
double Pass(const Case& test, const std::vector<FramePtr>& frames, std::vector<uint8_t>& out) {
    const auto start = std::chrono::steady_clock::now();
    media_private::Requantizer requantizer(test.format, kRate, kChannels, AV_SAMPLE_FMT_S16);
    size_t at = 0;
    for (size_t call = 0; call < Calls(test); ++call) {
        int written = 0;
        requantizer.Convert(*frames[call % frames.size()], out.data() + at, &written);
        at += size_t(written) * kChannels * 2;
    }
    int written = 0;
    requantizer.Flush(out.data() + at, test.frameSize, &written);
    at += size_t(written) * kChannels * 2;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (at != out.size()) {
        std::fprintf(stderr, "requantizer_timing: %zu bytes written of %zu\n", at, out.size());
        std::exit(1);
    }
    return took.count();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const Case cases[] = {
        {"fltp 1152 (MP3), detail", AV_SAMPLE_FMT_FLTP, 1152, false},
        {"fltp 1024, 16-bit material", AV_SAMPLE_FMT_FLTP, 1024, true},
        {"flt 1024, detail", AV_SAMPLE_FMT_FLT, 1024, false},
        {"s32 4096 (FLAC), detail", AV_SAMPLE_FMT_S32, 4096, false},
        {"s32 4096 (FLAC), 16-bit material", AV_SAMPLE_FMT_S32, 4096, true},
        {"s32p 4096, detail", AV_SAMPLE_FMT_S32P, 4096, false},
        {"dbl 1000, detail", AV_SAMPLE_FMT_DBL, 1000, false},
    };
    for (const Case& test : cases) {
        const std::vector<FramePtr> frames = Frames(test);
        std::vector<uint8_t> out(Calls(test) * size_t(test.frameSize) * kChannels * 2);
        double best = 1e9;
        uint64_t sum = 0;
        for (int run = 0; run < runs; ++run) {
            best = std::min(best, Pass(test, frames, out));
            sum = 0;
            for (const uint8_t byte : out) {
                sum = sum * 31 + byte;
            }
        }
        std::printf("%-36s %6.2f ns/sample  (bytes %016llx)\n", test.name,
                    best * 1e9 / double(out.size() / 2), (unsigned long long)sum);
    }
    return 0;
}
