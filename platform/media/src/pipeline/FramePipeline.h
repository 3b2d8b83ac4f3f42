// SPDX-License-Identifier: GPL-3.0-or-later
// A stream's decoded frames, for a long stream decoded ahead on a thread of its own: while the
// reading thread converts one frame and copies it out, the next ones are demuxed and decoded.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Ffmpeg.h"
#include "FrameSource.h"

namespace media_private {

// When decoding ahead pays, and how far it runs ahead.
struct PipelineLimits {
    bool enabled = true;
    // Streams shorter than this, in milliseconds of their own sound, decode on the reading
    // thread: a thread costs more than a short file gains from it.
    int64 leastMilliseconds = 5000;
    // Decoded frames waiting for the reader, in bytes of samples: once they reach it the decoder
    // waits until the reader has taken half. It holds one frame more at most.
    int64 queueBytes = int64(2) << 20;
    // Only where the reader resamples. Converting at the stream's own rate (a copy, or the
    // Requantizer) is so quick beside decoding that the hand-over of frames between two cores
    // costs more than running both at once saves.
    bool resampledOnly = true;
};
// The limits of pipelines that start decoding from now on; safe from any thread.
void SetPipelineLimits(const PipelineLimits& limits);
PipelineLimits CurrentPipelineLimits();
// How many pipelines of this process have decoded on a thread of their own, for tests.
int64 PipelinesThreaded();

// Stands in front of a FrameSource and answers as it does. At the first Next it decides: a
// resampled stream of at least the least length (ExpectFrames) gets a decoder thread that calls the
// source's Next into a bounded queue, in order, until the end or an error, which the reader
// then meets in the same place. Otherwise, or when no thread can be had, the source decodes
// on the reading thread, as it always could. The frames, their order and the end are the same
// either way; only when the decoding happens differs.
//
// While the thread runs it alone touches the source, which has begun decoding: Fresh is false,
// and DecodeFrom refuses, as the source itself would answer.
class FramePipeline {
public:
    explicit FramePipeline(std::unique_ptr<FrameSource> source);
    // Stops the decoder thread, at its next frame, and joins it.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Before the first Next only: the decoder thread may change what the demuxer holds.
    const AVStream& Stream() const { return source_->Stream(); }
    bool Started() const { return source_->Started(); }
    bool Fresh() const { return !thread_.joinable() && source_->Fresh(); }
    int SourceBits() const { return source_->SourceBits(); }
    status_t Start() { return source_->Start(); }

    // As FrameSource's. Once frames are decoded ahead a repeated request is not passed on:
    // every frame of a pass keeps the format the pass began with.
    void PreferSamples(AVSampleFormat format, int rate);
    bool DecodeFrom(std::shared_ptr<PacketQueue> packets);
    // The stream's length in frames of its own rate, as counted; asked before the first Next.
    void ExpectFrames(int64 frames) { expected_ = frames; }

    status_t Next(AVFrame* frame, bool* got);

private:
    bool WorthAThread() const;
    void Decode(); // the decoder thread
    void Stop();
    // Bytes of waiting frames at which a waiting reader is woken (then at least this much waits)
    // and at or below which a waiting decoder is (then the queue is at most half full).
    int64 WakeReaderAt() const;
    int64 WakeDecoderAt() const;

    std::unique_ptr<FrameSource> source_;
    bool asked_ = false;    // Next has been called
    int preferredRate_ = 0; // the output's, as PreferSamples last said
    int64 expected_ = 0;
    int64 queueLimit_ = 0;

    std::mutex mutex_;
    std::condition_variable filled_; // a frame or the end came
    std::condition_variable room_;   // a frame was taken, or the thread is to stop
    std::deque<FramePtr> queue_;
    int64 queuedBytes_ = 0;
    bool ended_ = false;
    status_t end_ = B_OK; // what the source's last Next returned
    bool stopping_ = false;
    bool readerWaits_ = false;  // for a batch of frames
    bool decoderWaits_ = false; // for room
    std::thread thread_;        // last: it starts once everything above is made
};

} // namespace media_private
