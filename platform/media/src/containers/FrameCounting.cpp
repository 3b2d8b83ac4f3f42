// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameCounting.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "Ffmpeg.h"
#include "FrameSource.h"
#include "Mp4Length.h"
#include "OpusInTs.h"
#include "Shortage.h"
#include "VorbisFile.h"
#include "WavChunks.h"

namespace media_private {

namespace {

std::atomic<int64> keptPacketBound{int64(64) << 20};

uint32 ReadLittle32(const uint8* bytes) {
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
           uint32(bytes[3]) << 24;
}

// Plain PCM: one fixed-size sample after another, no block headers (ADPCM has an exact size
// per sample too, but blocks of its own).
bool IsPcm(AVCodecID codec) {
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT &&
           av_get_exact_bits_per_sample(codec) > 0;
}

// Codecs for which the packet pass below was checked against the decoder, in every container
// FFmpeg writes them to.
bool PacketsTellLength(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
        return true;
    default:
        return IsPcm(codec);
    }
}

// Whether the stream's timestamps count samples one by one.
bool CountsSamples(const AVStream& stream) {
    return stream.time_base.num == 1 && stream.time_base.den == stream.codecpar->sample_rate;
}

bool DemuxedBy(const AVFormatContext& demuxer, const char* name) {
    return std::string(demuxer.iformat->name) == name;
}

int64 PcmFrameBytes(const AVCodecParameters& parameters) {
    return int64(parameters.ch_layout.nb_channels) *
           av_get_exact_bits_per_sample(parameters.codec_id) / 8;
}

// The length the container states, where it defines the decoded length exactly: the data
// chunk of PCM in WAV (RF64 and BW64 included), W64, AIFF and CAF, and FLAC's stream header.
// Whether the file reaches it is checked apart.
std::optional<int64> LengthFromContainer(AVFormatContext& demuxer, const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 || !CountsSamples(stream)) {
        return std::nullopt;
    }
    if (IsPcm(parameters.codec_id)) {
        const bool exact = DemuxedBy(demuxer, "wav") || DemuxedBy(demuxer, "w64") ||
                           DemuxedBy(demuxer, "aiff") || DemuxedBy(demuxer, "caf");
        if (exact && PcmFrameBytes(parameters) > 0) {
            return stream.duration;
        }
        return std::nullopt;
    }
    const int64 fileBytes = demuxer.pb != nullptr ? avio_size(demuxer.pb) : -1;
    // A FLAC frame takes at least about ten bytes for up to 65,535 frames: a header claiming
    // far more than that is not believed.
    constexpr int64 kMostFlacFramesPerByte = 8192;
    if (parameters.codec_id == AV_CODEC_ID_FLAC && DemuxedBy(demuxer, "flac") && fileBytes > 0 &&
        stream.duration / kMostFlacFramesPerByte <= fileBytes) {
        return stream.duration;
    }
    return std::nullopt;
}

// The length the data chunk of PCM in WAV states, which FFmpeg's demuxer cuts to the file.
std::optional<int64> StatedPcmLength(const InputFile& file, const AVFormatContext& demuxer,
                                     const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const int64 frameBytes = IsPcm(parameters.codec_id) ? PcmFrameBytes(parameters) : 0;
    if (!DemuxedBy(demuxer, "wav") || frameBytes <= 0) {
        return std::nullopt;
    }
    const std::optional<int64> bytes = StatedInWav(file).dataBytes;
    return bytes ? std::optional<int64>(*bytes / frameBytes) : std::nullopt;
}

// Frames the decoder makes of each packet before the container's skip and discard are applied.
class PacketLength {
public:
    PacketLength(const AVStream& stream, bool trimmedDurations)
        : stream_(stream), parameters_(*stream.codecpar), trimmedDurations_(trimmedDurations) {}

    // The frames, or nothing when this packet does not tell.
    std::optional<int64> Of(const AVPacket& packet, int64 discardAtEnd) {
        if (const int frames = av_get_audio_frame_duration2(stream_.codecpar, packet.size);
            frames > 0) {
            return frames;
        }
        if (const std::optional<int64> frames = FromParser(packet)) {
            return frames;
        }
        if (parameters_.frame_size > 0) {
            return parameters_.frame_size;
        }
        if (packet.duration > 0 && CountsSamples(stream_)) {
            // Where the demuxer has already shortened the last packet by the discard it names.
            return packet.duration + (trimmedDurations_ ? discardAtEnd : 0);
        }
        return std::nullopt;
    }

private:
    std::optional<int64> FromParser(const AVPacket& packet) {
        if (!parserTried_) {
            parserTried_ = true;
            parser_.reset(av_parser_init(parameters_.codec_id));
            if (parser_ != nullptr) {
                parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
                context_.reset(avcodec_alloc_context3(nullptr));
                if (context_ == nullptr ||
                    avcodec_parameters_to_context(context_.get(), &parameters_) < 0) {
                    parser_.reset();
                }
            }
        }
        if (parser_ == nullptr) {
            return std::nullopt;
        }
        uint8_t* output = nullptr;
        int outputSize = 0;
        av_parser_parse2(parser_.get(), context_.get(), &output, &outputSize, packet.data,
                         packet.size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (parser_->duration > 0) {
            return parser_->duration;
        }
        return std::nullopt;
    }

    const AVStream& stream_;
    const AVCodecParameters& parameters_;
    bool trimmedDurations_;
    bool parserTried_ = false;
    ParserPtr parser_;
    CodecContextPtr context_;
};

// Sums what the decoder makes of every packet, applying the skip and discard that packets carry
// (AV_PKT_DATA_SKIP_SAMPLES) the way libavcodec applies them: a packet's skip replaces what is
// still to be skipped, and a discard larger than what is left of its frame is ignored.
struct PacketTotal {
    int64 frames = 0;
    int64 lastFrames = 0;                 // of the last two packets that gave any
    std::shared_ptr<PacketQueue> packets; // null when they outgrew the bound
};

// Keeps the packets that a count reads, up to a bound on their size.
class PacketKeeper {
public:
    PacketKeeper() : bound_(KeptPacketBound()), packets_(std::make_shared<PacketQueue>()) {}

    // Takes packet's reference, or leaves it where keeping stopped.
    void Keep(AVPacket* packet) {
        if (packets_ == nullptr) {
            return;
        }
        bytes_ += packet->size;
        PacketPtr kept(av_packet_alloc());
        if (bytes_ > bound_ || kept == nullptr || av_packet_make_refcounted(packet) < 0) {
            packets_.reset(); // what is kept so far goes at once
            return;
        }
        av_packet_move_ref(kept.get(), packet);
        packets_->push_back(std::move(kept));
    }

    std::shared_ptr<PacketQueue> Take() { return std::move(packets_); }

private:
    const int64 bound_;
    int64 bytes_ = 0;
    std::shared_ptr<PacketQueue> packets_;
};

std::optional<PacketTotal> LengthFromPackets(AVFormatContext& demuxer, int streamIndex) {
    const AVStream& stream = *demuxer.streams[streamIndex];
    const AVCodecParameters& parameters = *stream.codecpar;
    // Ogg demuxing gives the last packet its trimmed duration and names the trimming too.
    PacketLength lengths(stream, std::string(demuxer.iformat->name) == "ogg");
    int64 toSkip = 0;
    if (parameters.codec_id == AV_CODEC_ID_OPUS && parameters.extradata_size >= 19) {
        // The Opus decoder skips the pre-skip of its header by itself.
        toSkip = int64(parameters.extradata[10]) | int64(parameters.extradata[11]) << 8;
    }
    // The Vorbis decoder makes nothing of its first packet: it only primes the overlap.
    bool primingPacket = parameters.codec_id == AV_CODEC_ID_VORBIS;

    KeepOnlyStream(&demuxer, streamIndex);
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr) {
        NoteShortage();
        return std::nullopt;
    }
    PacketTotal total;
    PacketKeeper keeper;
    int64 previousFrames = 0;
    // In Ogg the granule positions place every page: where packets were lost, the timestamps
    // of those after them jump, and the track puts silence in their place.
    const bool placed =
        DemuxedBy(demuxer, "ogg") && CountsSamples(stream) &&
        (parameters.codec_id == AV_CODEC_ID_OPUS || parameters.codec_id == AV_CODEC_ID_FLAC);
    int64 nextPts = AV_NOPTS_VALUE;
    while (ReadPacket(&demuxer, streamIndex, packet.get())) {
        if (placed && packet->pts != AV_NOPTS_VALUE) {
            total.frames +=
                nextPts != AV_NOPTS_VALUE ? std::max<int64>(packet->pts - nextPts, 0) : 0;
            nextPts = packet->duration > 0 ? packet->pts + packet->duration : AV_NOPTS_VALUE;
        }
        int64 skip = -1;
        int64 discard = 0;
        size_t sideSize = 0;
        if (const uint8* side =
                av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            side != nullptr && sideSize >= 10) {
            skip = ReadLittle32(side);
            discard = ReadLittle32(side + 4);
        }
        const std::optional<int64> decoded = lengths.Of(*packet, discard);
        keeper.Keep(packet.get());
        av_packet_unref(packet.get());
        if (!decoded) {
            return std::nullopt;
        }
        int64 frames = std::exchange(primingPacket, false) ? 0 : *decoded;
        if (frames == 0) {
            continue;
        }
        if (skip >= 0) {
            toSkip = skip;
        }
        const int64 skipped = std::min(toSkip, frames);
        toSkip -= skipped;
        frames -= skipped;
        if (frames > 0 && discard > 0 && discard <= frames) {
            frames -= discard;
        }
        total.frames += frames;
        if (frames > 0) {
            total.lastFrames = std::exchange(previousFrames, frames) + frames;
        }
    }
    total.packets = keeper.Take();
    return total;
}

// The last resort: decode, and count what comes out.
PacketTotal LengthByDecoding(const std::shared_ptr<const InputFile>& file, int streamIndex) {
    FormatContextPtr demuxer;
    FramePtr frame(av_frame_alloc());
    PacketTotal total;
    if (frame == nullptr) {
        NoteShortage();
        return total;
    }
    if (OpenDemuxer(file, &demuxer) != B_OK || unsigned(streamIndex) >= demuxer->nb_streams) {
        return total;
    }
    CodecFrameSource source(std::move(demuxer), streamIndex);
    int64 previousFrames = 0;
    status_t status = source.Start();
    bool got = status == B_OK;
    while (got && (status = source.Next(frame.get(), &got)) == B_OK && got) {
        total.frames += frame->nb_samples;
        if (frame->nb_samples > 0) {
            total.lastFrames = std::exchange(previousFrames, frame->nb_samples) + frame->nb_samples;
        }
        av_frame_unref(frame.get());
    }
    if (status == B_NO_MEMORY) {
        NoteShortage(); // a count cut short by it is no count
    }
    return total;
}

// A container may claim more than the file holds (a file cut short, or one that lies, which the
// kit would then pad with silence up to the claim). For FLAC the claim stands only when the
// frame that a seek to its last sample finds ends right there.
bool FlacReachesItsLength(const std::shared_ptr<const InputFile>& file, int streamIndex,
                          int64 length) {
    FormatContextPtr demuxer;
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr) {
        NoteShortage();
        return false;
    }
    if (OpenDemuxer(file, &demuxer) != B_OK || unsigned(streamIndex) >= demuxer->nb_streams) {
        return false;
    }
    KeepOnlyStream(demuxer.get(), streamIndex);
    if (av_seek_frame(demuxer.get(), streamIndex, length - 1, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    int64 end = -1;
    while (ReadPacket(demuxer.get(), streamIndex, packet.get())) {
        if (packet->pts != AV_NOPTS_VALUE) {
            end = packet->pts + packet->duration;
        }
        av_packet_unref(packet.get());
    }
    return end == length;
}

// For PCM, when the data from its first packet on holds that many frames.
bool PcmReachesItsLength(const std::shared_ptr<const InputFile>& file, int streamIndex,
                         int64 length) {
    FormatContextPtr demuxer;
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr) {
        NoteShortage();
        return false;
    }
    if (OpenDemuxer(file, &demuxer) != B_OK || unsigned(streamIndex) >= demuxer->nb_streams) {
        return false;
    }
    KeepOnlyStream(demuxer.get(), streamIndex);
    const int64 frameBytes = PcmFrameBytes(*demuxer->streams[streamIndex]->codecpar);
    const int64 fileBytes = avio_size(demuxer->pb);
    if (frameBytes <= 0 || fileBytes <= 0 ||
        !ReadPacket(demuxer.get(), streamIndex, packet.get())) {
        return false;
    }
    const int64 start = packet->pos;
    av_packet_unref(packet.get());
    return start >= 0 && start <= fileBytes && length <= (fileBytes - start) / frameBytes;
}

bool ReachesItsLength(const std::shared_ptr<const InputFile>& file, int streamIndex,
                      AVCodecID codec, int64 length) {
    return codec == AV_CODEC_ID_FLAC ? FlacReachesItsLength(file, streamIndex, length)
                                     : PcmReachesItsLength(file, streamIndex, length);
}

// The encoder's padding that the file states, which FFmpeg's decoder delivers all the same: an
// MP4 track states its length in its boxes (the media's duration, the edit that leaves out the
// encoder's priming); Opus in a transport stream names the end trim of its last unit; the fact
// chunk of ADPCM in WAV states the frames of sound in its blocks.
std::optional<int64> StatedPadding(const InputFile& file, const AVFormatContext& demuxer,
                                   const AVStream& stream, const PacketTotal& packets) {
    const AVCodecParameters& parameters = *stream.codecpar;
    if (DemuxedBy(demuxer, "mov,mp4,m4a,3gp,3g2,mj2")) {
        const std::optional<Mp4Length> stated = StatedMp4Length(file, stream.id);
        if (!stated || stated->timeScale != parameters.sample_rate || !CountsSamples(stream)) {
            return std::nullopt;
        }
        return packets.frames - stated->frames;
    }
    // ADPCM in WAV fills its last block up; the fact chunk states the frames of sound.
    if (DemuxedBy(demuxer, "wav") && (parameters.codec_id == AV_CODEC_ID_ADPCM_MS ||
                                      parameters.codec_id == AV_CODEC_ID_ADPCM_IMA_WAV)) {
        if (const std::optional<int64> stated = StatedInWav(file).factFrames) {
            return packets.frames - *stated;
        }
        return std::nullopt;
    }
    // Opus counts its trims at 48 kHz, the rate it always decodes to.
    if (DemuxedBy(demuxer, "mpegts") && parameters.codec_id == AV_CODEC_ID_OPUS &&
        parameters.sample_rate == 48000) {
        return StatedOpusTrim(file, stream.id).end;
    }
    return std::nullopt;
}

// The stated padding stands where it ends inside the last packets.
DecodedLength WithStatedPadding(const InputFile& file, const AVFormatContext& demuxer,
                                const AVStream& stream, const PacketTotal& packets) {
    const std::optional<int64> padding = StatedPadding(file, demuxer, stream, packets);
    if (padding && *padding > 0 && *padding < packets.lastFrames) {
        return {packets.frames - *padding, *padding, packets.packets};
    }
    return {packets.frames, 0, packets.packets};
}

// What the file holds, where the container states no length it reaches.
DecodedLength CountHeld(const std::shared_ptr<const InputFile>& file, AVFormatContext& demuxer,
                        int streamIndex) {
    const AVStream& stream = *demuxer.streams[streamIndex];
    const AVCodecID codec = stream.codecpar->codec_id;
    // A FLAC file that does not reach its header's length ends in a frame cut short, which
    // its packets still count whole: only decoding tells what it holds.
    if (PacketsTellLength(codec) && !(codec == AV_CODEC_ID_FLAC && DemuxedBy(demuxer, "flac"))) {
        if (const std::optional<PacketTotal> packets = LengthFromPackets(demuxer, streamIndex)) {
            return WithStatedPadding(*file, demuxer, stream, *packets);
        }
    }
    const PacketTotal decoded = LengthByDecoding(file, streamIndex);
    // Of the files only decoding can count, ADPCM in WAV states its padding (in its fact chunk).
    if (DemuxedBy(demuxer, "wav")) {
        return WithStatedPadding(*file, demuxer, stream, decoded);
    }
    return {decoded.frames, 0, nullptr};
}

} // namespace

int64 KeptPacketBound() {
    return keptPacketBound.load(std::memory_order_relaxed);
}

void SetKeptPacketBound(int64 bytes) {
    keptPacketBound.store(bytes, std::memory_order_relaxed);
}

DecodedLength CountDecodedFrames(const std::shared_ptr<const InputFile>& file, int streamIndex) {
    FormatContextPtr demuxer;
    if (OpenDemuxer(file, &demuxer) != B_OK || unsigned(streamIndex) >= demuxer->nb_streams) {
        return {};
    }
    // What the decoding source delivers: libvorbisfile knows its length from the granules.
    if (const VorbisFilePtr vorbis = OpenVorbisFile(*demuxer, streamIndex)) {
        return {VorbisFileFrames(*vorbis), 0, nullptr};
    }
    const AVStream& stream = *demuxer->streams[streamIndex];
    const AVCodecID codec = stream.codecpar->codec_id;
    const std::optional<int64> stated = LengthFromContainer(*demuxer, stream);
    DecodedLength length = stated && ReachesItsLength(file, streamIndex, codec, *stated)
                               ? DecodedLength{*stated, 0, nullptr}
                               : CountHeld(file, *demuxer, streamIndex);
    // A file cut short holds less than its header states: what is there is its length. (For
    // WAV the demuxer has cut the data chunk's size to the file already.)
    std::optional<int64> meant = StatedPcmLength(*file, *demuxer, stream);
    meant = meant ? meant : stated;
    if (meant && *meant > length.frames) {
        length.missing = *meant - length.frames;
    }
    return length;
}

} // namespace media_private
