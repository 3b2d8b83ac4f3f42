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
        source_->PreferSamples(format, rate);
    }
}

bool FramePipeline::DecodeFrom(std::shared_ptr<PacketQueue> packets) {
    return !asked_ && source_->DecodeFrom(std::move(packets));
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
    filled_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (queue_.empty()) {
        return end_; // and again at every later call: the source is not asked past its end
    }
    FramePtr next = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= SampleBytes(*next);
    lock.unlock();
    room_.notify_one();
    av_frame_move_ref(frame, next.get());
    *got = true;
    return B_OK;
}

bool FramePipeline::WorthAThread() const {
    const PipelineLimits limits = CurrentPipelineLimits();
    const int rate = source_->Stream().codecpar->sample_rate;
    // A test's decoder override stands in for the whole backend; nothing of it runs on a
    // thread of the kit's own.
    return limits.enabled && rate > 0 && !CurrentDecoderOverride() &&
           expected_ >= limits.leastMilliseconds * rate / 1000;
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
        if (status != B_OK || !got) {
            ended_ = true;
            end_ = status;
            lock.unlock();
            filled_.notify_one();
            return;
        }
        const int64 bytes = SampleBytes(*frame);
        room_.wait(lock, [&] {
            return stopping_ || queuedBytes_ == 0 || queuedBytes_ + bytes <= queueLimit_;
        });
        if (stopping_) {
            return;
        }
        queue_.push_back(std::move(frame));
        queuedBytes_ += bytes;
        lock.unlock();
        filled_.notify_one();
    }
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
