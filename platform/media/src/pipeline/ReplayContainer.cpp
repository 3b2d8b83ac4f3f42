// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplayContainer.h"

#include <cstring>
#include <utility>

namespace media_private {

namespace {

bool SameRequest(const media_format& a, const media_format& b) {
    const media_raw_audio_format& x = a.u.raw_audio;
    const media_raw_audio_format& y = b.u.raw_audio;
    return a.type == b.type && x.frame_rate == y.frame_rate && x.channel_count == y.channel_count &&
           x.format == y.format && x.byte_order == y.byte_order && x.buffer_size == y.buffer_size;
}

// The real decoders of the file, opened only when the replay is not enough.
class Fallback {
public:
    explicit Fallback(std::shared_ptr<const InputFile> file) : file_(std::move(file)) {}

    std::unique_ptr<TrackDecoder> MakeTrack(int32 index) {
        if (container_ == nullptr) {
            std::unique_ptr<Container> opened;
            if (OpenContainer(file_, &opened) != B_OK || opened == nullptr) {
                return nullptr;
            }
            container_ = std::move(opened);
        }
        return container_->MakeTrack(index);
    }

private:
    const std::shared_ptr<const InputFile> file_;
    std::unique_ptr<Container> container_;
};

// Track 0 as the worker read it: the negotiation it made, then its reads one by one. A request
// it did not make (another format, a seek past the start, a count before any negotiation)
// hands the track over to a real decoder for good, which is brought to where the replay stood.
class ReplayTrack final : public TrackDecoder {
public:
    ReplayTrack(std::shared_ptr<const DecodedSound> sound, std::shared_ptr<Fallback> fallback)
        : sound_(std::move(sound)), fallback_(std::move(fallback)) {}

    status_t DecodedFormat(media_format* format) override {
        if (real_ == nullptr && SameRequest(*format, sound_->wanted)) {
            *format = sound_->delivered;
            negotiated_ = true;
            Rewind();
            return B_OK;
        }
        TrackDecoder* real = Real(false);
        return real != nullptr ? real->DecodedFormat(format) : B_ERROR;
    }

    int64 CountFrames() const override {
        if (real_ == nullptr && negotiated_) {
            return sound_->frames;
        }
        const TrackDecoder* real = const_cast<ReplayTrack*>(this)->Real(true);
        return real != nullptr ? real->CountFrames() : 0;
    }

    bigtime_t Duration() const override {
        if (real_ == nullptr && negotiated_) {
            return sound_->duration;
        }
        const TrackDecoder* real = const_cast<ReplayTrack*>(this)->Real(true);
        return real != nullptr ? real->Duration() : 0;
    }

    status_t SeekToFrame(int64* frame, int32 flags) override {
        if (real_ == nullptr && negotiated_ && *frame == 0) {
            Rewind();
            return B_OK;
        }
        TrackDecoder* real = Real(true);
        return real != nullptr ? real->SeekToFrame(frame, flags) : B_ERROR;
    }

    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) override {
        if (real_ == nullptr && negotiated_) {
            if (next_ == sound_->reads.size()) {
                return sound_->end;
            }
            const DecodedSound::Read& read = sound_->reads[next_++];
            const int64 bytes = read.frames * FrameBytes();
            std::memcpy(buffer, sound_->data.Data() + offset_, size_t(bytes));
            offset_ += bytes;
            *frameCount = read.frames;
            *header = read.header;
            return B_OK;
        }
        TrackDecoder* real = Real(true);
        return real != nullptr ? real->ReadFrames(buffer, frameCount, header) : B_ERROR;
    }

    FrameCorrections Corrections() const override {
        if (real_ == nullptr) {
            return negotiated_ ? sound_->corrections : FrameCorrections{};
        }
        return real_->Corrections();
    }

private:
    int64 FrameBytes() const { return sound_->FrameBytes(); }

    void Rewind() {
        next_ = 0;
        offset_ = 0;
    }

    // The real decoder, made on first need; renegotiated as the replay had negotiated, and
    // brought to the frame the replay would deliver next.
    TrackDecoder* Real(bool resume) {
        if (real_ == nullptr) {
            real_ = fallback_->MakeTrack(0);
            if (real_ == nullptr) {
                return nullptr;
            }
            if (resume && negotiated_) {
                media_format format = sound_->wanted;
                real_->DecodedFormat(&format);
                int64 frame = offset_ / FrameBytes();
                real_->SeekToFrame(&frame, 0);
            }
        }
        return real_.get();
    }

    const std::shared_ptr<const DecodedSound> sound_;
    const std::shared_ptr<Fallback> fallback_;
    std::unique_ptr<TrackDecoder> real_;
    bool negotiated_ = false;
    size_t next_ = 0;  // the read to replay next
    int64 offset_ = 0; // its first byte in the sound
};

class ReplayContainer final : public Container {
public:
    ReplayContainer(std::shared_ptr<const InputFile> file,
                    std::shared_ptr<const DecodedSound> sound)
        : sound_(std::move(sound)), fallback_(std::make_shared<Fallback>(std::move(file))) {}

    int32 CountTracks() const override { return sound_->tracks; }

    std::unique_ptr<TrackDecoder> MakeTrack(int32 index) override {
        if (index == 0) {
            return std::make_unique<ReplayTrack>(sound_, fallback_);
        }
        return fallback_->MakeTrack(index);
    }

private:
    const std::shared_ptr<const DecodedSound> sound_;
    const std::shared_ptr<Fallback> fallback_;
};

} // namespace

std::unique_ptr<Container> MakeReplayContainer(std::shared_ptr<const InputFile> file,
                                               std::shared_ptr<const DecodedSound> sound) {
    return std::make_unique<ReplayContainer>(std::move(file), std::move(sound));
}

} // namespace media_private
