// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSource.h"

#include <malloc.h>
#include <utility>

#include "VorbisFile.h"

namespace media_private {

namespace {

// Rounds of decoder calls in a row that neither took a packet nor gave a frame before the
// stream is taken to have ended: a decoder that refuses everything must not spin forever.
constexpr int kMostIdleRounds = 1000;

// Kept packets are small blocks of the heap, which the allocator keeps for itself when they are
// freed; every so many bytes of them decoded, the free pages go back to the system, so that the
// packets' memory shrinks as the sound's grows.
constexpr int64 kTrimEvery = int64(1) << 20;

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

std::unique_ptr<FrameSource> FrameSource::Make(FormatContextPtr demuxer, int streamIndex) {
    if (VorbisFilePtr file = OpenVorbisFile(*demuxer, streamIndex)) {
        return std::make_unique<VorbisFileSource>(std::move(demuxer), streamIndex, std::move(file));
    }
    return std::make_unique<CodecFrameSource>(std::move(demuxer), streamIndex);
}

FrameSource::FrameSource(FormatContextPtr demuxer, int streamIndex)
    : demuxer_(std::move(demuxer)), stream_(streamIndex) {
    KeepOnlyStream(demuxer_.get(), stream_);
}

status_t FrameSource::Start() {
    const status_t status = Open(&sourceBits_);
    started_ = status == B_OK;
    return status;
}

CodecFrameSource::CodecFrameSource(FormatContextPtr demuxer, int streamIndex)
    : FrameSource(std::move(demuxer), streamIndex) {}

status_t CodecFrameSource::Open(int* sourceBits) {
    packet_.reset(av_packet_alloc());
    if (packet_ == nullptr) {
        return B_NO_MEMORY;
    }
    if (status_t status = OpenDecoder(Stream(), &decoder_); status != B_OK) {
        return status;
    }
    const int statedBits = decoder_->bits_per_raw_sample > 0
                               ? decoder_->bits_per_raw_sample
                               : Stream().codecpar->bits_per_raw_sample;
    *sourceBits = statedBits > 0 ? statedBits : 8 * av_get_bytes_per_sample(decoder_->sample_fmt);
    return B_OK;
}

void CodecFrameSource::PreferSamples(AVSampleFormat format, int rate) {
    (void)format; // the decoder's own format is its reference output
    preferredRate_ = rate;
}

status_t CodecFrameSource::NextFromRanges(AVFrame* frame, bool* got, bool* done) {
    *done = false;
    if (!std::exchange(rangesTried_, true) && fresh_ && decoder_ != nullptr &&
        preferredRate_ == Stream().codecpar->sample_rate) {
        ranges_ = FlacRanges::Start(Stream(), decoder_->sample_fmt,
                                    [this](AVPacket* packet) { return NextPacket(packet); });
    }
    if (ranges_ == nullptr) {
        return B_OK;
    }
    fresh_ = false;
    switch (ranges_->Next(frame)) {
    case FlacRanges::Outcome::Frame:
        *got = true;
        *done = true;
        return B_OK;
    case FlacRanges::Outcome::End:
        // Every packet was decoded; a FLAC decoder holds no frames back to drain.
        ranges_.reset();
        inputEnded_ = true;
        *done = true;
        return B_OK;
    case FlacRanges::Outcome::Doubt:
        break;
    }
    const bool whole = ranges_->TakeUndelivered(&handedBack_);
    ranges_.reset();
    return whole ? B_OK : B_NO_MEMORY;
}

status_t CodecFrameSource::Next(AVFrame* frame, bool* got) {
    *got = false;
    if (ranges_ != nullptr || !rangesTried_) {
        bool done = false;
        if (status_t status = NextFromRanges(frame, got, &done); status != B_OK || done) {
            return status;
        }
    }
    int idle = 0;
    while (idle <= kMostIdleRounds) {
        const int received = avcodec_receive_frame(decoder_.get(), frame);
        if (received >= 0) {
            *got = true;
            return B_OK;
        }
        if (received == AVERROR_EOF) {
            return B_OK;
        }
        if (received == AVERROR(ENOMEM)) {
            return B_NO_MEMORY;
        }
        // The decoder wants input, or a frame failed to decode and is skipped. While draining,
        // the frames still inside keep coming.
        if (inputEnded_) {
            if (received == AVERROR(EAGAIN)) {
                return B_OK;
            }
            ++idle;
            continue;
        }
        bool progressed = false;
        if (status_t status = Feed(&progressed); status != B_OK) {
            return status;
        }
        idle = progressed ? 0 : idle + 1;
    }
    return B_OK;
}

status_t CodecFrameSource::Feed(bool* progressed) {
    if (!packetPending_) {
        fresh_ = false;
        *progressed = true;
        if (!NextPacket(packet_.get())) {
            inputEnded_ = true;
            avcodec_send_packet(decoder_.get(), nullptr); // drain what is inside
            return B_OK;
        }
        packetPending_ = true;
    }
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    if (sent == AVERROR(EAGAIN)) {
        return B_OK; // frames must come out first; the packet is sent again after them
    }
    *progressed = true;
    packetPending_ = false;
    av_packet_unref(packet_.get());
    return sent == AVERROR(ENOMEM) ? B_NO_MEMORY : B_OK; // a refused packet is skipped
}

bool CodecFrameSource::DecodeFrom(std::shared_ptr<PacketQueue> packets) {
    if (!fresh_ || packets == nullptr) {
        return false;
    }
    kept_ = std::move(packets);
    return true;
}

bool CodecFrameSource::NextPacket(AVPacket* packet) {
    if (!handedBack_.empty()) {
        av_packet_move_ref(packet, handedBack_.front().get());
        handedBack_.pop_front();
        return true;
    }
    if (packetsEnded_) {
        return false;
    }
    if (kept_ == nullptr) {
        packetsEnded_ = !ReadPacket(demuxer_.get(), stream_, packet);
        return !packetsEnded_;
    }
    if (kept_->empty()) {
        kept_.reset(); // the kept packets were the whole stream: the demuxer is not asked
        packetsEnded_ = true;
        ReturnFreedMemory();
        return false;
    }
    av_packet_move_ref(packet, kept_->front().get());
    kept_->pop_front();
    keptTaken_ += packet->size;
    if (keptTaken_ >= kTrimEvery) {
        keptTaken_ = 0;
        ReturnFreedMemory();
    }
    return true;
}

} // namespace media_private
