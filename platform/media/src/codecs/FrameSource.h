// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded frames of one stream, in order: FFmpeg's demuxer and decoder, or libvorbisfile for
// Vorbis in Ogg.
#pragma once

#include <memory>

#include "Ffmpeg.h"
#include "FlacRanges.h"

namespace media_private {

class FrameSource {
public:
    // The source of stream streamIndex of demuxer (open, no packet read yet), which it takes
    // over. Vorbis in Ogg is decoded by libvorbisfile, which ends the stream where its last
    // granule position says (FFmpeg's Ogg demuxer loses the end of short files); every other
    // stream by FFmpeg's decoder.
    static std::unique_ptr<FrameSource> Make(FormatContextPtr demuxer, int streamIndex);

    virtual ~FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    const AVStream& Stream() const { return *demuxer_->streams[stream_]; }
    // Whether Start has succeeded.
    bool Started() const { return started_; }
    // Whether no frame has been asked for yet.
    bool Fresh() const { return fresh_; }
    // The depth of the source's samples (what the codec states, else what it decodes to), which
    // decides on dither when resampling; known once started.
    int SourceBits() const { return sourceBits_; }

    status_t Start();
    // Asks for the coming frames as samples of format (packed) at rate, for a source whose own
    // decoder makes them in that form as its reference output; any other source, or a request it
    // cannot meet, keeps delivering what it does. Asked before the first frame of a pass, since
    // every frame of a pass must have the same format.
    virtual void PreferSamples(AVSampleFormat format, int rate) {
        (void)format;
        (void)rate;
    }
    // Decodes the next frame into frame (unreferenced by the caller); got is false at the end.
    virtual status_t Next(AVFrame* frame, bool* got) = 0;
    // While Fresh: decodes every packet of packets, the whole stream as this source's demuxer
    // would read it, instead of reading the file; each goes as soon as the decoder has it.
    // False (packets untouched) for a source that cannot.
    virtual bool DecodeFrom(std::shared_ptr<PacketQueue> packets) {
        (void)packets;
        return false;
    }

protected:
    FrameSource(FormatContextPtr demuxer, int streamIndex);
    // Opens the decoder and stores the source's depth.
    virtual status_t Open(int* sourceBits) = 0;

    FormatContextPtr demuxer_;
    const int stream_;
    bool fresh_ = true;

private:
    bool started_ = false;
    int sourceBits_ = 0;
};

// FFmpeg's decoder on the demuxer's packets. Handles decoding errors as the ffmpeg tool does: a
// packet or a frame that fails to decode is skipped and decoding goes on; only running out of
// memory stops it.
//
// A long FLAC stream at the rate asked for (PreferSamples) is decoded in ranges on threads
// (FlacRanges) as long as they can be trusted; from a range in doubt on, this decoder takes
// its packets and decodes on as it would have from the start.
class CodecFrameSource final : public FrameSource {
public:
    CodecFrameSource(FormatContextPtr demuxer, int streamIndex);

    void PreferSamples(AVSampleFormat format, int rate) override;
    status_t Next(AVFrame* frame, bool* got) override;
    bool DecodeFrom(std::shared_ptr<PacketQueue> packets) override;

private:
    status_t Open(int* sourceBits) override;
    status_t Feed(bool* progressed);
    // The frames the ranges deliver, while they last; done is false once the ranges are over
    // and this decoder goes on.
    status_t NextFromRanges(AVFrame* frame, bool* got, bool* done);
    // The next packet of the stream into packet: those the ranges handed back, then the kept
    // packets, else the demuxer; once the stream has ended, nothing more.
    bool NextPacket(AVPacket* packet);

    CodecContextPtr decoder_;
    PacketPtr packet_;
    std::shared_ptr<PacketQueue> kept_; // the stream's packets, when they were handed over
    int64 keptTaken_ = 0;               // bytes of them decoded since memory was last returned
    bool inputEnded_ = false;
    bool packetPending_ = false; // packet_ holds one the decoder has not taken yet
    bool packetsEnded_ = false;
    int preferredRate_ = 0;
    bool rangesTried_ = false;
    PacketQueue handedBack_; // read by the ranges, not delivered by them
    // Last: its threads read through the members above until it is gone.
    std::unique_ptr<FlacRanges> ranges_;
};

} // namespace media_private
