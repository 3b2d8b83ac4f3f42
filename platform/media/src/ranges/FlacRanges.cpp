// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlacRanges.h"

#include <algorithm>
#include <new>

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

RangeCounters gCounts;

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
        if (!ranges->schedule_.Spawn(
                [raw = ranges.get(), decoder = std::move(decoder)] { raw->Work(*decoder); })) {
            break; // no more threads to be had
        }
    }
    if (!ranges->schedule_.Go()) {
        return nullptr;
    }
    gCounts.started++;
    return ranges;
}

FlacRanges::FlacRanges(const AVStream& stream, AVSampleFormat format, ReadPacketFn read,
                       int threads)
    : timeBase_(stream.time_base), rate_(stream.codecpar->sample_rate),
      channels_(stream.codecpar->ch_layout.nb_channels), format_(format), read_(std::move(read)),
      rangeLength_(av_rescale_q(kRangeFrames, AVRational{1, rate_}, timeBase_)),
      slots_(size_t(threads * kSlotsPerThread)),
      schedule_(threads * kSlotsPerThread, OrderedRanges::kUnknown, threads) {}

FlacRanges::~FlacRanges() {
    schedule_.Stop();
}

void FlacRanges::Work(Decoder& decoder) {
    for (;;) {
        bool lost = false;
        const int64 range = ClaimAndRead(&lost);
        if (range == OrderedRanges::kUnknown) {
            return;
        }
        Slot& slot = slots_[schedule_.SlotOf(range)];
        bool trusted = false;
        if (!lost && !slot.packets.empty()) {
            try {
                trusted = Decode(decoder, slot);
            } catch (const std::bad_alloc&) {
                trusted = false; // the serial pass meets the shortage itself
            }
        }
        schedule_.Finish(range, trusted);
    }
}

int64 FlacRanges::ClaimAndRead(bool* lost) {
    // Ranges are read in the order they are claimed, so that their packets follow one another
    // as the demuxer gives them.
    std::lock_guard reading(readMutex_);
    const int64 range = schedule_.Claim();
    if (range == OrderedRanges::kUnknown) {
        return range;
    }
    // The caller let go of what the slot held before, and the slot is this thread's until it
    // is finished. A claimed range is always read whole, stopping or not, so that no packet
    // read is lost to the serial pass.
    Slot& slot = slots_[schedule_.SlotOf(range)];
    slot.packets.clear();
    slot.frames.clear();
    const bool more = Read(slot);
    *lost = lost_;
    if (!more || lost_) {
        schedule_.SetRanges(slot.packets.empty() && !lost_ ? range : range + 1);
    }
    return range;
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
        if (schedule_.Stopping()) {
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
        const OrderedRanges::Ready ready = schedule_.Await();
        if (ready == OrderedRanges::Ready::Finished) {
            return Outcome::End;
        }
        const int64 reading = schedule_.Reading();
        Slot& slot = slots_[schedule_.SlotOf(reading)];
        if (offset_ == 0 &&
            (ready == OrderedRanges::Ready::Doubted || (reading > 0 && slot.firstPts != endPts_))) {
            gCounts.doubted++;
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
        schedule_.Advance();
    }
}

bool FlacRanges::TakeUndelivered(PacketQueue* packets) {
    schedule_.Stop();
    if (lost_) {
        return false;
    }
    const int64 claimed = schedule_.Claimed();
    for (int64 range = schedule_.Reading(); range < claimed; ++range) {
        Slot& slot = slots_[schedule_.SlotOf(range)];
        for (PacketPtr& packet : slot.packets) {
            packets->push_back(std::move(packet));
        }
        slot.packets.clear();
    }
    return true;
}

FlacRangeCounts FlacRanges::Counts() {
    return gCounts.Load();
}

} // namespace media_private
