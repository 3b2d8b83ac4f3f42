// SPDX-License-Identifier: GPL-3.0-or-later
#include "FramePipeline.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "Container.h"

namespace media_private {

namespace {

std::mutex gLimitsLock;
PipelineLimits gLimits;
std::atomic<int64> gThreaded{0};

// The bytes of samples a frame holds, which is what waiting frames cost.
int64 SampleBytes(const AVFrame& frame) {
    const int64 bytes = int64(frame.nb_samples) * frame.ch_layout.nb_channels *
                        av_get_bytes_per_sample(AVSampleFormat(frame.format));
    return std::max(bytes, int64(1));
}

} // namespace

void SetPipelineLimits(const PipelineLimits& limits) {
    std::lock_guard lock(gLimitsLock);
    gLimits = limits;
}

PipelineLimits CurrentPipelineLimits() {
    std::lock_guard lock(gLimitsLock);
    return gLimits;
}

int64 PipelinesThreaded() {
    return gThreaded.load();
}

FramePipeline::FramePipeline(std::unique_ptr<FrameSource> source) : source_(std::move(source)) {}

FramePipeline::~FramePipeline() {
    Stop();
}

void FramePipeline::PreferSamples(AVSampleFormat format, int rate) {
    if (!thread_.joinable()) {
        preferredRate_ = rate;
        source_->PreferSamples(format, rate);
    }
}

bool FramePipeline::DecodeFrom(std::shared_ptr<PacketQueue> packets) {
    return !thread_.joinable() && source_->DecodeFrom(std::move(packets));
}

status_t FramePipeline::Next(AVFrame* frame, bool* got) {
    if (!std::exchange(asked_, true) && WorthAThread()) {
        queueLimit_ = std::max(CurrentPipelineLimits().queueBytes, int64(1));
        try {
            thread_ = std::thread([this] { Decode(); });
            gThreaded++;
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the source decodes here, as for a short
            // stream.
        }
    }
    if (!thread_.joinable()) {
        return source_->Next(frame, got);
    }
    *got = false;
    std::unique_lock lock(mutex_);
    if (queue_.empty() && !ended_) {
        // Woken once a batch of frames waits, not for each: on a busy or virtual machine a
        // wake-up can cost more than decoding a small frame.
        readerWaits_ = true;
        filled_.wait(
            lock, [this] { return ended_ || (!queue_.empty() && queuedBytes_ >= WakeReaderAt()); });
        readerWaits_ = false;
    }
    if (queue_.empty()) {
        return end_; // and again at every later call: the source is not asked past its end
    }
    FramePtr next = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= SampleBytes(*next);
    const bool wake = decoderWaits_ && queuedBytes_ <= WakeDecoderAt();
    lock.unlock();
    if (wake) {
        room_.notify_one();
    }
    av_frame_move_ref(frame, next.get());
    *got = true;
    return B_OK;
}

bool FramePipeline::WorthAThread() const {
    const PipelineLimits limits = CurrentPipelineLimits();
    const AVCodecParameters& parameters = *source_->Stream().codecpar;
    // Decoding plain PCM is a copy: there is nothing to run beside the conversion.
    const bool pcm = parameters.codec_id >= AV_CODEC_ID_FIRST_AUDIO &&
                     parameters.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    const bool resampled = preferredRate_ != parameters.sample_rate;
    // A test's decoder override stands in for the whole backend; nothing of it runs on a
    // thread of the kit's own.
    return limits.enabled && !pcm && (resampled || !limits.resampledOnly) &&
           parameters.sample_rate > 0 && !CurrentDecoderOverride() &&
           expected_ >= limits.leastMilliseconds * parameters.sample_rate / 1000;
}

void FramePipeline::Decode() {
    for (;;) {
        FramePtr frame(av_frame_alloc());
        bool got = false;
        status_t status = frame != nullptr ? source_->Next(frame.get(), &got) : B_NO_MEMORY;
        if (status == B_OK && got && frame->buf[0] == nullptr) {
            // The frame points into the source's own memory, which its next frame reuses: the
            // queue holds a copy.
            FramePtr copy(av_frame_alloc());
            if (copy == nullptr || av_frame_ref(copy.get(), frame.get()) < 0) {
                status = B_NO_MEMORY;
            }
            frame = std::move(copy);
        }
        std::unique_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        if (status != B_OK || !got) {
            ended_ = true;
            end_ = status;
            lock.unlock();
            filled_.notify_one();
            return;
        }
        queuedBytes_ += SampleBytes(*frame);
        queue_.push_back(std::move(frame));
        const bool wake = readerWaits_ && queuedBytes_ >= WakeReaderAt();
        if (queuedBytes_ >= queueLimit_) {
            // Full: decoding goes on once the reader has taken half of it.
            decoderWaits_ = true;
            if (wake) {
                filled_.notify_one();
            }
            room_.wait(lock, [this] { return stopping_ || queuedBytes_ <= WakeDecoderAt(); });
            decoderWaits_ = false;
            continue;
        }
        lock.unlock();
        if (wake) {
            filled_.notify_one();
        }
    }
}

int64 FramePipeline::WakeReaderAt() const {
    return queueLimit_ / 4;
}

int64 FramePipeline::WakeDecoderAt() const {
    return queueLimit_ / 2;
}

void FramePipeline::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_one();
    thread_.join();
}

} // namespace media_private
