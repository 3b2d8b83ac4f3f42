// SPDX-License-Identifier: GPL-3.0-or-later
#include "VorbisFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace media_private {

namespace {

// Frames one read asks libvorbisfile for: what a long Vorbis block holds.
constexpr int kReadFrames = 4096;
// Gaps in a stream (lost pages) that decoding steps over before it gives up on the file.
constexpr int kMostHoles = 1000;

// libvorbisfile reads through the demuxer's AVIOContext, so that both see the same open file.
size_t ReadIo(void* to, size_t size, size_t count, void* source) {
    if (size == 0) {
        return 0;
    }
    const size_t items = std::min(count, size_t(INT_MAX) / size);
    const int got = avio_read(static_cast<AVIOContext*>(source), static_cast<unsigned char*>(to),
                              int(items * size));
    // libvorbisfile tells the end of the file from a read error by errno.
    errno = got == AVERROR_EOF || got >= 0 ? 0 : EIO;
    return got > 0 ? size_t(got) / size : 0;
}

int SeekIo(void* source, ogg_int64_t offset, int whence) {
    AVIOContext* io = static_cast<AVIOContext*>(source);
    if (whence == SEEK_END) { // not among the origins avio_seek takes
        const int64 size = avio_size(io);
        if (size < 0) {
            return -1;
        }
        offset += size;
        whence = SEEK_SET;
    }
    return avio_seek(io, offset, whence) < 0 ? -1 : 0;
}

long TellIo(void* source) {
    return long(avio_tell(static_cast<AVIOContext*>(source)));
}

} // namespace

const int* VorbisChannelOrder(int channels) {
    static const int kThree[] = {0, 2, 1};                // L C R
    static const int kFive[] = {0, 2, 1, 3, 4};           // FL C FR RL RR
    static const int kSix[] = {0, 2, 1, 5, 3, 4};         // FL C FR RL RR LFE
    static const int kSeven[] = {0, 2, 1, 6, 5, 3, 4};    // FL C FR SL SR RC LFE
    static const int kEight[] = {0, 2, 1, 7, 5, 6, 3, 4}; // FL C FR SL SR RL RR LFE
    switch (channels) {
    case 3:
        return kThree;
    case 5:
        return kFive;
    case 6:
        return kSix;
    case 7:
        return kSeven;
    case 8:
        return kEight;
    default:
        return nullptr; // mono, stereo and quad agree; beyond eight the order is the stream's
    }
}

namespace {

bool SameShape(const vorbis_info* info, const vorbis_info& first) {
    return info != nullptr && info->rate == first.rate && info->channels == first.channels;
}

// Reads from the file's position to the end of the links shaped like the first, counting.
int64 FramesToEnd(OggVorbis_File& file, const vorbis_info& first) {
    int64 frames = 0;
    for (int holes = 0; holes <= kMostHoles;) {
        float** pcm = nullptr;
        int link = 0;
        const long read = ov_read_float(&file, &pcm, kReadFrames, &link);
        if (read == OV_HOLE) {
            ++holes;
            continue;
        }
        if (read <= 0 || !SameShape(ov_info(&file, link), first)) {
            break;
        }
        frames += read;
    }
    return frames;
}

} // namespace

VorbisFilePtr OpenVorbisFile(AVFormatContext& demuxer, int streamIndex) {
    // One stream only: libvorbisfile decodes the first Vorbis stream it finds, which for a file
    // of several need not be this one.
    AVIOContext* io = demuxer.pb;
    if (std::string(demuxer.iformat->name) != "ogg" || demuxer.nb_streams != 1 ||
        streamIndex != 0 || demuxer.streams[0]->codecpar->codec_id != AV_CODEC_ID_VORBIS ||
        io == nullptr || (io->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return nullptr;
    }
    const int64 position = avio_tell(io);
    if (avio_seek(io, 0, SEEK_SET) < 0) {
        return nullptr;
    }
    auto opened = std::make_unique<OggVorbis_File>();
    const ov_callbacks callbacks{ReadIo, SeekIo, nullptr, TellIo};
    VorbisFilePtr file;
    if (ov_open_callbacks(io, opened.get(), nullptr, 0, callbacks) == 0) {
        file.reset(opened.release());
    }
    // Seekable, it knows every link's length; the first link must be one the kit can take.
    if (file != nullptr && (ov_seekable(file.get()) == 0 || ov_info(file.get(), 0) == nullptr ||
                            ov_info(file.get(), 0)->channels <= 0)) {
        file.reset();
    }
    if (file == nullptr) {
        avio_seek(io, position, SEEK_SET);
    }
    return file;
}

int64 ConfirmedVorbisFrames(OggVorbis_File& file) {
    const vorbis_info& first = *ov_info(&file, 0);
    int64 stated = 0;
    for (long link = 0; link < ov_streams(&file); ++link) {
        const ogg_int64_t frames = ov_pcm_total(&file, int(link));
        if (!SameShape(ov_info(&file, int(link)), first) || frames < 0) {
            break;
        }
        stated += frames;
    }
    // The stated length stands when a seek to its last frame finds exactly that one frame.
    if (stated > 0 && ov_pcm_seek(&file, stated - 1) == 0 && FramesToEnd(file, first) == 1) {
        return stated;
    }
    return -1;
}

int64 VorbisFileFrames(OggVorbis_File& file) {
    if (const int64 stated = ConfirmedVorbisFrames(file); stated >= 0) {
        return stated;
    }
    const vorbis_info& first = *ov_info(&file, 0);
    if (ov_pcm_seek(&file, 0) != 0) {
        return 0;
    }
    return FramesToEnd(file, first);
}

VorbisFileSource::VorbisFileSource(FormatContextPtr demuxer, int streamIndex, VorbisFilePtr file)
    : FrameSource(std::move(demuxer), streamIndex), file_(std::move(file)) {}

status_t VorbisFileSource::Open(int* sourceBits) {
    *sourceBits = 32; // float, as FFmpeg's Vorbis decoder delivers it
    return B_OK;
}

void VorbisFileSource::PreferSamples(AVSampleFormat format, int rate) {
    const vorbis_info* first = ov_info(file_.get(), 0);
    shorts_ = format == AV_SAMPLE_FMT_S16 && first != nullptr && first->rate == rate;
}

status_t VorbisFileSource::Next(AVFrame* frame, bool* got) {
    *got = false;
    if (fresh_ && shorts_) {
        ranges_ = VorbisRanges::Start(DemuxedFile(*demuxer_));
    }
    fresh_ = false;
    return shorts_ ? NextShort(frame, got) : NextFloat(frame, got);
}

status_t VorbisFileSource::NextFloat(AVFrame* frame, bool* got) {
    for (int holes = 0; holes <= kMostHoles;) {
        float** pcm = nullptr;
        int link = 0;
        const long frames = ov_read_float(file_.get(), &pcm, kReadFrames, &link);
        if (frames == OV_HOLE) { // pages lost: decoding goes on after them
            ++holes;
            continue;
        }
        const vorbis_info* info = ov_info(file_.get(), link);
        if (frames <= 0 || info == nullptr || info->channels <= 0) {
            return B_OK; // the end, or a link that cannot be read
        }
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = int(info->rate);
        frame->nb_samples = int(frames);
        av_channel_layout_default(&frame->ch_layout, info->channels);
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_unref(frame);
            return B_NO_MEMORY;
        }
        const int* order = VorbisChannelOrder(info->channels);
        for (int channel = 0; channel < info->channels; ++channel) {
            std::memcpy(frame->extended_data[channel], pcm[order ? order[channel] : channel],
                        size_t(frames) * sizeof(float));
        }
        *got = true;
        return B_OK;
    }
    return B_OK;
}

status_t VorbisFileSource::NextShort(AVFrame* frame, bool* got) {
    // In the host's byte order, as the kit delivers samples; ov_read rounds and clips them.
    constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0;
    if (ranges_ != nullptr) {
        VorbisRanges::Piece piece;
        const VorbisRanges::Outcome outcome = ranges_->Next(&piece);
        if (outcome == VorbisRanges::Outcome::Piece) {
            const vorbis_info& first = *ov_info(file_.get(), 0);
            return ShortFrame(frame, first, piece.samples, piece.frames, nullptr, got);
        }
        if (outcome == VorbisRanges::Outcome::End) {
            return B_OK;
        }
        skip_ = ranges_->Delivered();
        ranges_.reset();
    }
    for (int holes = 0; holes <= kMostHoles;) {
        // Room for a long block of the link being read; ov_read delivers what fits.
        const vorbis_info* current = ov_info(file_.get(), -1);
        const size_t room =
            size_t(kReadFrames) * size_t(std::max(current ? current->channels : 0, 1));
        interleaved_.resize(room);
        int link = 0;
        const long bytes = ov_read(file_.get(), reinterpret_cast<char*>(interleaved_.data()),
                                   int(room * sizeof(int16_t)), kBigEndian, 2, 1, &link);
        if (bytes == OV_HOLE) {
            ++holes;
            continue;
        }
        const vorbis_info* info = ov_info(file_.get(), link);
        if (bytes <= 0 || info == nullptr || info->channels <= 0) {
            return B_OK;
        }
        const size_t channels = size_t(info->channels);
        int64 frames = int64(size_t(bytes) / (channels * sizeof(int16_t)));
        // What the ranges delivered already is decoded again, for the decoder's sake, not kept.
        const int64 skipped = std::min(skip_, frames);
        skip_ -= skipped;
        frames -= skipped;
        if (frames == 0) {
            continue;
        }
        return ShortFrame(frame, *info, interleaved_.data() + size_t(skipped) * channels, frames,
                          VorbisChannelOrder(info->channels), got);
    }
    return B_OK;
}

status_t VorbisFileSource::ShortFrame(AVFrame* frame, const vorbis_info& info,
                                      const int16_t* samples, int64 frames, const int* order,
                                      bool* got) {
    const size_t channels = size_t(info.channels);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = int(info.rate);
    frame->nb_samples = int(frames);
    av_channel_layout_default(&frame->ch_layout, info.channels);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_unref(frame);
        return B_NO_MEMORY;
    }
    auto* to = reinterpret_cast<int16_t*>(frame->extended_data[0]);
    if (order == nullptr) {
        std::memcpy(to, samples, size_t(frames) * channels * sizeof(int16_t));
    } else {
        for (size_t i = 0; i < size_t(frames); ++i) {
            for (size_t channel = 0; channel < channels; ++channel) {
                to[i * channels + channel] = samples[i * channels + size_t(order[channel])];
            }
        }
    }
    *got = true;
    return B_OK;
}

} // namespace media_private
