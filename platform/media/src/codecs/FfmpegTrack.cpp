// SPDX-License-Identifier: GPL-3.0-or-later
#include "FfmpegTrack.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "AvErrors.h"
#include "FrameCounting.h"
#include "Shortage.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace media_private {

namespace {

// Room for one flush of the resampler at least, however little it says it holds.
constexpr int kLeastFlushFrames = 1024;

} // namespace

FfmpegTrack::FfmpegTrack(std::shared_ptr<const InputFile> file, int streamIndex,
                         FormatContextPtr demuxer)
    : file_(std::move(file)), stream_(streamIndex),
      source_(std::make_unique<FramePipeline>(FrameSource::Make(std::move(demuxer), streamIndex))),
      frame_(av_frame_alloc()), shortagesBefore_(Shortages()) {
    const AVCodecParameters& parameters = *source_->Stream().codecpar;
    sourceRate_ = parameters.sample_rate;
    sourceChannels_ = parameters.ch_layout.nb_channels;
    outputValid_ = NegotiateOutput(media_format(), sourceRate_, sourceChannels_, &output_) == B_OK;
}

FfmpegTrack::~FfmpegTrack() = default;

status_t FfmpegTrack::DecodedFormat(media_format* format) {
    OutputFormat negotiated;
    if (status_t status = NegotiateOutput(*format, sourceRate_, sourceChannels_, &negotiated);
        status != B_OK) {
        return status;
    }
    if (!source_->Started()) {
        if (status_t status = OpenCodec(); status != B_OK) {
            return status;
        }
    }
    const bool changed = !outputValid_ || negotiated.rate != output_.rate ||
                         negotiated.sampleFormat != output_.sampleFormat ||
                         negotiated.bufferFrames != output_.bufferFrames;
    if (changed && !source_->Fresh()) {
        // What is decoded and waiting is in the old format: start again, from the first frame,
        // in the new one.
        restartPending_ = true;
        skipUntil_ = 0;
        position_ = 0;
    }
    output_ = negotiated;
    outputValid_ = true;
    DescribeOutput(output_, format);
    return B_OK;
}

int64 FfmpegTrack::CountFrames() const {
    return AnnouncedFrames();
}

bigtime_t FfmpegTrack::Duration() const {
    const int64 frames = CountFrames();
    const int rate = outputValid_ ? output_.rate : sourceRate_;
    return rate > 0 ? av_rescale(frames, 1000000, rate) : 0;
}

status_t FfmpegTrack::SeekToFrame(int64* frame, int32 flags) {
    (void)flags; // every seek is exact
    const int64 target = *frame <= 0 ? 0 : std::min(*frame, CountFrames());
    // Before the first packet is read the decoder already stands at the start.
    restartPending_ = restartPending_ || !source_->Fresh();
    skipUntil_ = target;
    position_ = target;
    *frame = target;
    return B_OK;
}

status_t FfmpegTrack::ReadFrames(void* buffer, int64* frameCount, media_header* header) {
    *frameCount = 0;
    header->type = B_MEDIA_RAW_AUDIO;
    header->size_used = 0;
    if (!outputValid_) {
        return B_MEDIA_BAD_FORMAT;
    }
    if (status_t status = Prepare(); status != B_OK) {
        return status;
    }
    header->start_time = av_rescale(position_, 1000000, output_.rate);

    uint8* out = static_cast<uint8*>(buffer);
    const int64 frameBytes = output_.FrameBytes();
    const int64 capacity = output_.bufferFrames;
    int64 filled = 0;
    while (filled < capacity) {
        if (carryEnd_ > carryStart_) {
            filled += TakeCarry(out + filled * frameBytes, capacity - filled);
            continue;
        }
        if (stage_ == Stage::Ended) {
            break;
        }
        int64 written = 0;
        if (status_t status = Produce(out + filled * frameBytes, capacity - filled, &written);
            status != B_OK) {
            failure_ = status;
            stage_ = Stage::Ended;
            if (status == B_NO_MEMORY) {
                NoteShortage();
                return B_NO_MEMORY; // never padded: it is no damage of the file
            }
            break;
        }
        filled += written;
        position_ += written;
    }
    if (filled == 0) {
        // Whatever a shortage of memory cut short, the count or the pass, is no sound of the
        // file, and silence would stand in for it unnoticed.
        if (Shortages() != shortagesBefore_) {
            return B_NO_MEMORY;
        }
        // The length is kept however the pass ended: what did not decode is silence. Only a
        // track that counted nothing answers with the failure.
        filled = Pad(out, capacity);
        if (filled == 0 && failure_ != B_OK) {
            return failure_;
        }
    }
    if (filled == 0) {
        return B_LAST_BUFFER_ERROR;
    }
    *frameCount = filled;
    header->size_used = size_t(filled * frameBytes);
    return B_OK;
}

status_t FfmpegTrack::OpenCodec() {
    if (frame_ == nullptr) {
        return B_NO_MEMORY;
    }
    if (status_t status = source_->Start(); status != B_OK) {
        return status;
    }
    sourceBits_ = source_->SourceBits(); // decides on dither
    return B_OK;
}

status_t FfmpegTrack::Prepare() {
    if (std::exchange(restartPending_, false)) {
        if (status_t status = Restart(); status != B_OK) {
            // Nothing more comes of the old pass; another seek tries again.
            carryStart_ = carryEnd_ = 0;
            stage_ = Stage::Ended;
            failure_ = status;
            return status;
        }
    }
    if (!source_->Started()) {
        if (status_t status = OpenCodec(); status != B_OK) {
            return status;
        }
    }
    // The count comes first (decoding needs it anyway), so that a decoder that has not begun
    // takes the packets the count read rather than reading the file again. Either way the
    // track keeps none of them.
    source_->ExpectFrames(SourceLength().frames);
    if (std::shared_ptr<PacketQueue> packets = std::move(sourceLength_->packets)) {
        source_->DecodeFrom(std::move(packets));
    }
    return B_OK;
}

status_t FfmpegTrack::Restart() {
    FormatContextPtr demuxer;
    if (status_t status = OpenDemuxer(file_, &demuxer); status != B_OK) {
        return status;
    }
    if (unsigned(stream_) >= demuxer->nb_streams) {
        return B_ERROR; // the file changed under the track
    }
    const AVCodecParameters& parameters = *demuxer->streams[stream_]->codecpar;
    if (parameters.sample_rate != sourceRate_ ||
        parameters.ch_layout.nb_channels != sourceChannels_) {
        return B_ERROR;
    }
    source_ = std::make_unique<FramePipeline>(FrameSource::Make(std::move(demuxer), stream_));
    ResetPass();
    return OpenCodec();
}

void FfmpegTrack::ResetPass() {
    converter_.reset();
    carryStart_ = carryEnd_ = 0;
    stage_ = Stage::Decoding;
    failure_ = B_OK;
    av_frame_unref(frame_.get());
    produced_ = 0;
    decoded_ = 0;
    position_ = skipUntil_;
    held_.reset();
    corrections_ = {};
}

FrameCorrections FfmpegTrack::Corrections() const {
    FrameCorrections corrections = corrections_;
    corrections.missing = ToOutput(SourceLength().missing);
    return corrections;
}

status_t FfmpegTrack::Produce(uint8* out, int64 room, int64* written) {
    *written = 0;
    int made = 0;
    bool carried = false;
    const status_t status = stage_ == Stage::Flushing
                                ? FlushIntoCarry(&made, &carried)
                                : ConvertNext(out, room, written, &made, &carried);
    if (status != B_OK || !carried) {
        return status;
    }
    const Admitted admitted = Admit(made);
    carryStart_ = admitted.lead;
    carryEnd_ = admitted.lead + admitted.kept;
    return B_OK;
}

status_t FfmpegTrack::FlushIntoCarry(int* made, bool* carried) {
    const int flushRoom = std::max(converter_->MaxOutput(0), kLeastFlushFrames);
    carry_.resize(size_t(flushRoom * output_.FrameBytes()));
    if (status_t status = converter_->Flush(carry_.data(), flushRoom, made); status != B_OK) {
        return status;
    }
    if (*made == 0) {
        stage_ = Stage::Ended;
        return B_OK;
    }
    *carried = true;
    return B_OK;
}

status_t FfmpegTrack::ConvertNext(uint8* out, int64 room, int64* written, int* made,
                                  bool* carried) {
    bool got = held_ != nullptr;
    if (converter_ == nullptr) {
        // A pass's first frame: the converter is made from it, for the output as it now is.
        source_->PreferSamples(output_.sampleFormat, output_.rate);
    }
    if (got) {
        av_frame_move_ref(frame_.get(), held_.get());
        held_.reset();
    } else if (status_t status = source_->Next(frame_.get(), &got); status != B_OK) {
        return status;
    }
    if (!got) {
        stage_ = converter_ != nullptr ? Stage::Flushing : Stage::Ended;
        return B_OK;
    }
    if (status_t status = FillLoss(); status != B_OK) {
        av_frame_unref(frame_.get());
        return status;
    }
    if (Doubtful(*frame_)) {
        Note(&corrections_.doubtful, &corrections_.firstDoubtful, ToOutput(frame_->nb_samples));
    }
    CutPadding(frame_.get());
    if (frame_->nb_samples == 0) {
        av_frame_unref(frame_.get());
        return B_OK;
    }
    if (converter_ == nullptr) {
        if (status_t status =
                SampleConverter::Make(*frame_, sourceRate_, sourceBits_, output_, &converter_);
            status != B_OK) {
            av_frame_unref(frame_.get());
            return status;
        }
    }
    if (!converter_->Accepts(*frame_)) {
        // The stream changed its layout midway; what follows cannot be delivered as
        // negotiated, so it ends here.
        av_frame_unref(frame_.get());
        stage_ = Stage::Flushing;
        return B_OK;
    }
    const int64 most = converter_->MaxOutput(frame_->nb_samples);
    if (most <= room && produced_ >= skipUntil_) {
        const status_t status = converter_->Convert(*frame_, out, made);
        av_frame_unref(frame_.get());
        *written = Admit(*made).kept;
        return status;
    }
    carry_.resize(size_t(most * output_.FrameBytes()));
    const status_t status = converter_->Convert(*frame_, carry_.data(), made);
    av_frame_unref(frame_.get());
    *carried = status == B_OK;
    return status;
}

int64 FfmpegTrack::TakeCarry(uint8* out, int64 room) {
    const int64 frames = std::min(carryEnd_ - carryStart_, room);
    const int64 frameBytes = output_.FrameBytes();
    std::memcpy(out, carry_.data() + carryStart_ * frameBytes, size_t(frames * frameBytes));
    carryStart_ += frames;
    position_ += frames;
    return frames;
}

int64 FfmpegTrack::Pad(uint8* out, int64 room) {
    const int64 end = AnnouncedFrames();
    while (produced_ < end) {
        const int64 frames = std::min(room, end - produced_);
        if (corrections_.firstPadded < 0) {
            corrections_.firstPadded = produced_;
        }
        const Admitted admitted = Admit(frames);
        corrections_.padded += frames;
        if (admitted.kept > 0) {
            std::memset(out, output_.SilenceByte(), size_t(admitted.kept * output_.FrameBytes()));
            position_ += admitted.kept;
            return admitted.kept;
        }
    }
    return 0;
}

FfmpegTrack::Admitted FfmpegTrack::Admit(int64 frames) {
    Admitted admitted;
    admitted.lead = std::clamp(skipUntil_ - produced_, int64(0), frames);
    const int64 rest = frames - admitted.lead;
    const int64 room = std::max(int64(0), AnnouncedFrames() - (produced_ + admitted.lead));
    admitted.kept = std::min(rest, room);
    corrections_.dropped += rest - admitted.kept;
    produced_ += frames;
    return admitted;
}

status_t FfmpegTrack::FillLoss() {
    if (!FollowsLoss(*frame_) || frame_->pts == AV_NOPTS_VALUE) {
        return B_OK;
    }
    const AVStream& stream = source_->Stream();
    // Where the frame belongs, in frames from the stream's start; what lies between the last
    // frame delivered and it did not decode.
    const int64 origin = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    const int64 at =
        av_rescale_q(frame_->pts - origin, stream.time_base, AVRational{1, sourceRate_});
    // Never past the length the track announced: a timestamp that lies is not believed.
    const int64 gap = std::min(at, SourceLength().frames) - decoded_;
    if (gap <= 0) {
        return B_OK;
    }
    constexpr int64 kLongestSilence = 1 << 14; // frames of silence made at a time
    const int frames = int(std::min(gap, kLongestSilence));
    FramePtr silence(av_frame_alloc());
    if (silence == nullptr) {
        return B_NO_MEMORY;
    }
    silence->format = frame_->format;
    silence->sample_rate = frame_->sample_rate;
    silence->nb_samples = frames;
    if (av_channel_layout_copy(&silence->ch_layout, &frame_->ch_layout) < 0 ||
        av_frame_get_buffer(silence.get(), 0) < 0) {
        return B_NO_MEMORY;
    }
    av_samples_set_silence(silence->extended_data, 0, frames, silence->ch_layout.nb_channels,
                           AVSampleFormat(silence->format));
    // The frame waits for the silence before it, which goes on in its place; the next round
    // finds what is still missing before it.
    held_ = std::move(frame_);
    frame_ = std::move(silence);
    Note(&corrections_.lost, &corrections_.firstLost, ToOutput(frames));
    return B_OK;
}

void FfmpegTrack::Note(int64* frames, int64* first, int64 count) {
    if (*first < 0) {
        // Where the frame about to be converted begins in the output (soxr's output keeps the
        // input's time: its delay is made up for).
        *first = ToOutput(decoded_);
    }
    *frames += count;
}

int64 FfmpegTrack::ToOutput(int64 sourceFrames) const {
    return output_.rate == sourceRate_ ? sourceFrames
                                       : av_rescale(sourceFrames, output_.rate, sourceRate_);
}

const DecodedLength& FfmpegTrack::SourceLength() const {
    if (!sourceLength_) {
        sourceLength_ = CountDecodedFrames(file_, stream_);
    }
    return *sourceLength_;
}

void FfmpegTrack::CutPadding(AVFrame* frame) {
    const DecodedLength& length = SourceLength();
    if (length.padding > 0) {
        const int64 room = std::max(int64(0), length.frames - decoded_);
        frame->nb_samples = int(std::min(int64(frame->nb_samples), room));
    }
    decoded_ += frame->nb_samples;
}

int64 FfmpegTrack::AnnouncedFrames() const {
    const int64 frames = SourceLength().frames;
    if (!outputValid_ || output_.rate == sourceRate_) {
        return frames;
    }
    // What soxr delivers, flushed: the input length over the rate ratio, both in double
    // precision as soxr computes them, rounded half up.
    const double ratio = double(sourceRate_) / double(output_.rate);
    return int64(double(frames) / ratio + 0.5);
}

} // namespace media_private
