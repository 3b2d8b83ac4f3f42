// SPDX-License-Identifier: GPL-3.0-or-later
// FFmpeg behind RAII, and the opening of a file for demuxing. Only the kit's sources include
// this header.
#pragma once

#include <deque>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

// The I/O context that reads a demuxer's input, with its buffer and its reader.
struct IoContextFreer {
    void operator()(AVIOContext* io) const;
};
// Closes the demuxer, then frees the I/O context that the kit gave it.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const;
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ParserCloser {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFreer>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserCloser>;

// Packets of one stream in the order the demuxer gave them, each holding its own data.
using PacketQueue = std::deque<PacketPtr>;

// Keeps FFmpeg's own log off standard output and error; safe to call from any thread, any
// number of times.
void SilenceFfmpegLog();

// Opens file for demuxing, reading through its descriptor at a position of the demuxer's own
// (any number of demuxers may read one file), and reads enough of it to know its streams'
// parameters.
status_t OpenDemuxer(const std::shared_ptr<const InputFile>& file, FormatContextPtr* demuxer);

// The file a demuxer that OpenDemuxer opened reads; null for any other demuxer.
std::shared_ptr<const InputFile> DemuxedFile(const AVFormatContext& demuxer);

// Makes and opens a decoder for the stream, using FFmpeg's decoder threads where the codec
// allows and they pay.
status_t OpenDecoder(const AVStream& stream, CodecContextPtr* decoder);

// Reads the next packet of stream streamIndex (the demuxer discards the others). False at the
// end of the file or on a read error, which ends the stream as well.
bool ReadPacket(AVFormatContext* demuxer, int streamIndex, AVPacket* packet);

// Makes the demuxer skip every stream but streamIndex.
void KeepOnlyStream(AVFormatContext* demuxer, int streamIndex);

} // namespace media_private
