// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ffmpeg.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "AvErrors.h"
#include "OpusInMatroska.h"
#include "OpusInTs.h"
#include "Shortage.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace media_private {

void SilenceFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

// What one demuxer's I/O context reads through: the file and its own position in it.
struct DescriptorReader {
    std::shared_ptr<const InputFile> file;
    int64_t position = 0;
};

// FFmpeg's own default for reading files.
constexpr int kIoBufferBytes = 32 * 1024;

int ReadInput(void* opaque, uint8_t* buffer, int size) {
    auto& reader = *static_cast<DescriptorReader*>(opaque);
    while (true) {
        const ssize_t got = pread(reader.file->Descriptor(), buffer, size_t(size), reader.position);
        if (got > 0) {
            reader.position += got;
            return int(got);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
    auto& reader = *static_cast<DescriptorReader*>(opaque);
    struct stat info {};
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (fstat(reader.file->Descriptor(), &info) != 0) {
            return AVERROR(errno);
        }
        if (whence == AVSEEK_SIZE) {
            return info.st_size;
        }
    }
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = reader.position + offset;
        break;
    case SEEK_END:
        target = info.st_size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0) {
        return AVERROR(EINVAL);
    }
    reader.position = target;
    return target;
}

} // namespace

void IoContextFreer::operator()(AVIOContext* io) const {
    if (io == nullptr) {
        return;
    }
    delete static_cast<DescriptorReader*>(io->opaque);
    av_freep(&io->buffer); // FFmpeg may have replaced the buffer given at the start
    avio_context_free(&io);
}

void FormatContextCloser::operator()(AVFormatContext* context) const {
    IoContextPtr io(context->flags & AVFMT_FLAG_CUSTOM_IO ? context->pb : nullptr);
    avformat_close_input(&context); // leaves an I/O context it was given alone
}

status_t OpenDemuxer(const std::shared_ptr<const InputFile>& file, FormatContextPtr* demuxer) {
    SilenceFfmpegLog();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    auto reader = std::make_unique<DescriptorReader>();
    reader->file = file;
    IoContextPtr io(buffer != nullptr ? avio_alloc_context(buffer, kIoBufferBytes, 0, reader.get(),
                                                           ReadInput, nullptr, SeekInput)
                                      : nullptr);
    if (io == nullptr) {
        av_free(buffer);
        NoteShortage();
        return B_NO_MEMORY;
    }
    reader.release(); // the I/O context owns it now
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        NoteShortage();
        return B_NO_MEMORY;
    }
    context->pb = io.get();
    AVDictionary* options = nullptr;
    // A file that names other resources (a playlist, say) must not reach beyond local files.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The name only helps to tell the format; the protocol prefix keeps a colon in a file name
    // from being read as one where a demuxer resolves names next to it.
    const std::string url = "file:" + file->Path();
    const int error = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        return status_from_averror(error); // FFmpeg has freed the context, not the I/O context
    }
    io.release(); // closed with the demuxer
    FormatContextPtr opened(context);
    // Like the ffmpeg tool, go on when some parameters stay unknown: the track's negotiation
    // refuses what cannot be decoded.
    avformat_find_stream_info(opened.get(), nullptr);
    ApplyOpusStartTrim(*file, opened.get());
    *demuxer = std::move(opened);
    return B_OK;
}

std::shared_ptr<const InputFile> DemuxedFile(const AVFormatContext& demuxer) {
    const AVIOContext* io = demuxer.pb;
    if (io == nullptr || io->read_packet != ReadInput || io->opaque == nullptr) {
        return nullptr;
    }
    return static_cast<const DescriptorReader*>(io->opaque)->file;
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
    // As many as the codec and the machine allow; but a FLAC frame decodes so fast that
    // handing frames between FFmpeg's threads costs more than they save: one thread decodes a
    // long file in about four fifths of the time.
    context->thread_count = stream.codecpar->codec_id == AV_CODEC_ID_FLAC ? 1 : 0;
    error = avcodec_open2(context.get(), codec, nullptr);
    if (error < 0) {
        return status_from_averror(error);
    }
    *decoder = std::move(context);
    return B_OK;
}

bool ReadPacket(AVFormatContext* demuxer, int streamIndex, AVPacket* packet) {
    int result = 0;
    while ((result = av_read_frame(demuxer, packet)) >= 0) {
        if (packet->stream_index == streamIndex) {
            KeepOpusPreSkip(*demuxer, *demuxer->streams[streamIndex], packet);
            return true;
        }
        av_packet_unref(packet);
    }
    // Taken for the end by every caller: the shortage is noted, so that the track knows.
    status_from_averror(result);
    return false;
}

void KeepOnlyStream(AVFormatContext* demuxer, int streamIndex) {
    for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
        demuxer->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

} // namespace media_private
