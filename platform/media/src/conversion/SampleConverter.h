// SPDX-License-Identifier: GPL-3.0-or-later
// Turns decoded frames into the negotiated output: a plain copy where the formats agree, the
// Requantizer where samples lose resolution at the source's own rate, otherwise libswresample
// with the soxr engine.
#pragma once

#include <memory>

#include "Ffmpeg.h"
#include "OutputFormat.h"

namespace media_private {

class SampleConverter {
public:
    // A converter from frames like first (its sample format; sourceRate and the output's
    // channel count) to output. sourceBits is the source's depth, which decides on dither when
    // resampling.
    static status_t Make(const AVFrame& first, int sourceRate, int sourceBits,
                         const OutputFormat& output, std::unique_ptr<SampleConverter>* converter);

    virtual ~SampleConverter() = default;
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    // Whether frame has the sample format, rate and channel count this converter takes.
    bool Accepts(const AVFrame& frame) const;
    // The most frames that Convert of inputFrames (0: Flush) writes.
    virtual int MaxOutput(int inputFrames) const = 0;
    // Converts all of frame (one it accepts) into out, which has room for
    // MaxOutput(frame.nb_samples) frames, and stores how many it wrote.
    virtual status_t Convert(const AVFrame& frame, uint8* out, int* written) = 0;
    // After the last frame: writes into out, up to room frames, what the converter still
    // holds; 0 frames once it holds nothing.
    virtual status_t Flush(uint8* out, int room, int* written) {
        (void)out;
        (void)room;
        *written = 0;
        return B_OK;
    }

protected:
    SampleConverter(int inputFormat, int inputRate, int channels)
        : inputFormat_(inputFormat), inputRate_(inputRate), channels_(channels) {}

    int inputFormat_;
    int inputRate_;
    int channels_;
};

} // namespace media_private
