#include "Ffmpeg.h"

#include <mutex>

#include "AvErrors.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace media_private {

void SilenceFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

status_t OpenDemuxer(const std::string& path, FormatContextPtr* demuxer) {
    SilenceFfmpegLog();
    AVDictionary* options = nullptr;
    // A file that names other resources (a playlist, say) must not reach beyond local files.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // The protocol prefix keeps a colon in a file name from being read as one.
    const std::string url = "file:" + path;
    const int error = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        return status_from_averror(error); // FFmpeg has freed the context
    }
    FormatContextPtr opened(context);
    // Like the ffmpeg tool, go on when some parameters stay unknown: the track's negotiation
    // refuses what cannot be decoded.
    avformat_find_stream_info(opened.get(), nullptr);
    *demuxer = std::move(opened);
    return B_OK;
}

status_t OpenDecoder(const AVStream& stream, CodecContextPtr* decoder) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        return B_MEDIA_BAD_FORMAT;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (context == nullptr) {
        return B_NO_MEMORY;
    }
    int error = avcodec_parameters_to_context(context.get(), stream.codecpar);
    if (error < 0) {
        return status_from_averror(error);
    }
    context->pkt_timebase = stream.time_base;
    context->thread_count = 0; // as many as the codec and the machine allow
    error = avcodec_open2(context.get(), codec, nullptr);
    if (error < 0) {
        return status_from_averror(error);
    }
    *decoder = std::move(context);
    return B_OK;
}

bool ReadPacket(AVFormatContext* demuxer, int streamIndex, AVPacket* packet) {
    while (av_read_frame(demuxer, packet) >= 0) {
        if (packet->stream_index == streamIndex) {
            return true;
        }
        av_packet_unref(packet);
    }
    return false;
}

void KeepOnlyStream(AVFormatContext* demuxer, int streamIndex) {
    for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
        demuxer->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

} // namespace media_private
