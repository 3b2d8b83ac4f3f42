// The decoded frames of one stream, in order: demuxer -> decoder.
#pragma once

#include "Ffmpeg.h"

namespace media_private {

// Handles decoding errors as the ffmpeg tool does: a packet or a frame that fails to decode is
// skipped and decoding goes on; only running out of memory stops it.
class FrameSource {
public:
    // Takes over demuxer (open, no packet read yet) and decodes its stream streamIndex, once
    // Start has opened the decoder.
    FrameSource(FormatContextPtr demuxer, int streamIndex);
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    const AVStream& Stream() const { return *demuxer_->streams[stream_]; }
    // Null until Start.
    const AVCodecContext* Decoder() const { return decoder_.get(); }
    // Whether no packet has been read yet.
    bool Fresh() const { return fresh_; }

    status_t Start();
    // Decodes the next frame into frame (unreferenced by the caller); got is false at the end.
    status_t Next(AVFrame* frame, bool* got);

private:
    status_t Feed(bool* progressed);

    FormatContextPtr demuxer_;
    const int stream_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    bool inputEnded_ = false;
    bool packetPending_ = false; // packet_ holds one the decoder has not taken yet
    bool fresh_ = true;
};

} // namespace media_private
