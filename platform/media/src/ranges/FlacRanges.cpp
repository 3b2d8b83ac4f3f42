// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlacRanges.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "RangeThreads.h"

namespace media_private {

namespace {

// Shorter streams decode serially: the threads would cost more than they save.
constexpr int64 kLeastSeconds = 10;
// A range: about one and a half seconds at 44.1 kHz (sixteen of an encoder's usual 4096-frame
// blocks): long enough that handing it over costs little, short enough that the ranges waiting
// in memory stay small (with four threads, 2 MiB of 16-bit stereo).
constexpr int64 kRangeFrames = int64(1) << 16;
// Ranges read, decoded or being decoded ahead of the caller, per thread.
constexpr int kSlotsPerThread = 2;

std::atomic<int64> gStarted{0};
std::atomic<int64> gDoubted{0};

} // namespace

struct FlacRanges::Decoder {
    CodecContextPtr context;
    FramePtr spare; // proves that a packet gave no second frame
};

std::unique_ptr<FlacRanges> FlacRanges::Start(const AVStream& stream, AVSampleFormat format,
                                              ReadPacketFn read) {
    try {
        return Begin(stream, format, std::move(read));
    } catch (const std::bad_alloc&) {
        return nullptr; // the serial pass needs less
    }
}

std::unique_ptr<FlacRanges> FlacRanges::Begin(const AVStream& stream, AVSampleFormat format,
                                              ReadPacketFn read) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const int rate = parameters.sample_rate;
    if (parameters.codec_id != AV_CODEC_ID_FLAC || rate <= 0 ||
        parameters.ch_layout.nb_channels <= 0 ||
        (parameters.bits_per_raw_sample != 16 && parameters.bits_per_raw_sample != 24) ||
        stream.duration == AV_NOPTS_VALUE || stream.time_base.num <= 0 ||
        stream.time_base.den <= 0 ||
        av_rescale_q(stream.duration, stream.time_base, AVRational{1, rate}) <
            kLeastSeconds * rate) {
        return nullptr;
    }
    const int threads = ReserveRangeThreads();
    if (threads == 0) {
        return nullptr;
    }
    std::unique_ptr<FlacRanges> ranges(new FlacRanges(stream, format, std::move(read), threads));
    ranges->reserved_ = threads;
    // Opened here, before any packet is read, while nothing else touches the stream.
    std::vector<std::unique_ptr<Decoder>> decoders;
    for (int i = 0; i < threads; ++i) {
        auto decoder = std::make_unique<Decoder>();
        decoder->spare.reset(av_frame_alloc());
        if (decoder->spare == nullptr || OpenDecoder(stream, &decoder->context) != B_OK) {
            break;
        }
        decoders.push_back(std::move(decoder));
    }
    for (std::unique_ptr<Decoder>& decoder : decoders) {
        try {
            ranges->threads_.emplace_back(
                [raw = ranges.get(), decoder = std::move(decoder)] { raw->Work(*decoder); });
        } catch (const std::system_error&) {
            break; // no more threads to be had
        }
    }
    if (ranges->threads_.size() < 2) {
        return nullptr; // one thread is the serial pass with a detour: the caller's is better
    }
    {
        std::lock_guard lock(ranges->mutex_);
        ranges->go_ = true;
    }
    ranges->work_.notify_all();
    gStarted++;
    return ranges;
}

FlacRanges::FlacRanges(const AVStream& stream, AVSampleFormat format, ReadPacketFn read,
                       int threads)
    : timeBase_(stream.time_base), rate_(stream.codecpar->sample_rate),
      channels_(stream.codecpar->ch_layout.nb_channels), format_(format), read_(std::move(read)),
      rangeLength_(av_rescale_q(kRangeFrames, AVRational{1, rate_}, timeBase_)),
      slots_(size_t(threads * kSlotsPerThread)) {}

FlacRanges::~FlacRanges() {
    Stop();
    ReleaseRangeThreads(reserved_);
}

void FlacRanges::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void FlacRanges::Work(Decoder& decoder) {
    const int64 slots = int64(slots_.size());
    for (;;) {
        int64 range = 0;
        Slot* slot = nullptr;
        bool lost = false;
        {
            // Ranges are read in the order they are claimed, so that their packets follow one
            // another as the demuxer gives them.
            std::lock_guard reading(readMutex_);
            {
                std::unique_lock lock(mutex_);
                // A range's slot is free once the caller reads a range past the one it held.
                work_.wait(lock, [&] {
                    return stopping_ || (go_ && (ranges_ >= 0 || claimed_ < reading_ + slots));
                });
                if (stopping_ || ranges_ >= 0) {
                    return;
                }
                range = claimed_++;
                slot = &slots_[size_t(range % slots)];
                slot->range = range;
                slot->done = false;
                slot->trusted = false;
            }
            // The caller let go of what the slot held before, and the slot is this thread's
            // until it is done. A claimed range is always read whole, stopping or not, so that
            // no packet read is lost to the serial pass.
            slot->packets.clear();
            slot->frames.clear();
            const bool more = Read(*slot);
            lost = lost_;
            if (!more || lost) {
                std::lock_guard lock(mutex_);
                ranges_ = slot->packets.empty() && !lost ? range : range + 1;
            }
        }
        work_.notify_all();
        bool trusted = false;
        if (!lost && !slot->packets.empty()) {
            try {
                trusted = Decode(decoder, *slot);
            } catch (const std::bad_alloc&) {
                trusted = false; // the serial pass meets the shortage itself
            }
        }
        {
            std::lock_guard lock(mutex_);
            slot->trusted = trusted;
            slot->done = true;
        }
        ready_.notify_all();
    }
}

bool FlacRanges::Read(Slot& slot) {
    int64 length = 0;
    while (length < rangeLength_) {
        PacketPtr packet(av_packet_alloc());
        if (packet == nullptr) {
            lost_ = true;
            return false;
        }
        if (!read_(packet.get())) {
            return false;
        }
        length += std::max<int64>(packet->duration, 1);
        try {
            slot.packets.push_back(std::move(packet));
        } catch (const std::bad_alloc&) {
            lost_ = true;
            return false;
        }
    }
    return true;
}

bool FlacRanges::Decode(Decoder& decoder, Slot& slot) {
    AVCodecContext* context = decoder.context.get();
    avcodec_flush_buffers(context);
    int64 next = AV_NOPTS_VALUE;
    for (const PacketPtr& packet : slot.packets) {
        if (stopping_.load(std::memory_order_relaxed)) {
            return false;
        }
        // Packets whose timestamps jump were lost or damaged in between; what the serial pass
        // makes of them is its own.
        if (packet->pts == AV_NOPTS_VALUE || packet->duration <= 0 ||
            (next != AV_NOPTS_VALUE && packet->pts != next)) {
            return false;
        }
        if (next == AV_NOPTS_VALUE) {
            slot.firstPts = packet->pts;
        }
        next = packet->pts + packet->duration;
        if (avcodec_send_packet(context, packet.get()) < 0) {
            return false;
        }
        FramePtr frame(av_frame_alloc());
        if (frame == nullptr || avcodec_receive_frame(context, frame.get()) < 0) {
            return false;
        }
        const bool whole =
            frame->nb_samples == av_rescale_q(packet->duration, timeBase_, AVRational{1, rate_});
        if (!whole || frame->format != format_ || frame->sample_rate != rate_ ||
            frame->ch_layout.nb_channels != channels_ ||
            avcodec_receive_frame(context, decoder.spare.get()) != AVERROR(EAGAIN)) {
            return false;
        }
        slot.frames.push_back(std::move(frame));
    }
    slot.endPts = next;
    return true;
}

FlacRanges::Outcome FlacRanges::Next(AVFrame* frame) {
    for (;;) {
        Slot& slot = slots_[size_t(reading_ % int64(slots_.size()))];
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] {
                return (ranges_ >= 0 && reading_ >= ranges_) ||
                       (slot.range == reading_ && slot.done);
            });
            if (ranges_ >= 0 && reading_ >= ranges_) {
                return Outcome::End;
            }
        }
        if (offset_ == 0 && (!slot.trusted || (reading_ > 0 && slot.firstPts != endPts_))) {
            gDoubted++;
            return Outcome::Doubt;
        }
        if (offset_ < slot.frames.size()) {
            av_frame_move_ref(frame, slot.frames[offset_++].get());
            return Outcome::Frame;
        }
        // The range is delivered: its memory goes before the slot is handed on.
        endPts_ = slot.endPts;
        slot.frames.clear();
        slot.packets.clear();
        offset_ = 0;
        {
            std::lock_guard lock(mutex_);
            reading_++;
        }
        work_.notify_all();
    }
}

bool FlacRanges::TakeUndelivered(PacketQueue* packets) {
    Stop();
    if (lost_) {
        return false;
    }
    const int64 slots = int64(slots_.size());
    for (int64 range = reading_; range < claimed_; ++range) {
        Slot& slot = slots_[size_t(range % slots)];
        for (PacketPtr& packet : slot.packets) {
            packets->push_back(std::move(packet));
        }
        slot.packets.clear();
    }
    return true;
}

FlacRangeCounts FlacRanges::Counts() {
    return {gStarted.load(), gDoubted.load()};
}

} // namespace media_private
