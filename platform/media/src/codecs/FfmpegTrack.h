// SPDX-License-Identifier: GPL-3.0-or-later
// One audio stream of a file, decoded by FFmpeg into the negotiated raw audio.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Ffmpeg.h"
#include "FrameCounting.h"
#include "FramePipeline.h"
#include "FrameSource.h"
#include "OutputFormat.h"
#include "SampleConverter.h"
#include "TrackDecoder.h"

namespace media_private {

// Decoding runs demuxer -> decoder -> converter -> the caller's buffer; only what a decoded
// frame has beyond the caller's room waits in a small carry-over. The converter is made at the
// first read, from the first decoded frame, so that negotiating never builds a resampler.
//
// ReadFrames delivers exactly CountFrames() frames from the start, whether anyone asked for the
// count or not: the first read counts them if nothing did before. The encoder's padding that
// the file names is cut from the decoded sound before conversion. Decoded frames past the
// count are dropped, and a decoder that runs out early is followed by silence. Both are
// counted (Corrections); for a well-formed file neither happens, since the count is what the
// decoder delivers. Sound lost in the middle (the source marks the frame after it) is put back
// as silence where the frame's timestamp says, and counted too.
class FfmpegTrack final : public TrackDecoder {
public:
    // Decodes stream streamIndex of file. demuxer is open on that file and has delivered no
    // packet yet; the track owns it.
    FfmpegTrack(std::shared_ptr<const InputFile> file, int streamIndex, FormatContextPtr demuxer);
    ~FfmpegTrack() override;

    status_t DecodedFormat(media_format* format) override;
    int64 CountFrames() const override;
    bigtime_t Duration() const override;
    // Exact: restarts decoding from the first frame (lazily, at the next read) and leaves out
    // the frames before the one asked for.
    status_t SeekToFrame(int64* frame, int32 flags) override;
    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) override;
    FrameCorrections Corrections() const override;

private:
    enum class Stage { Decoding, Flushing, Ended };
    // What becomes of output frames just made: the lead left out by a seek, then those that
    // are delivered; the rest lie past the announced end.
    struct Admitted {
        int64 lead = 0;
        int64 kept = 0;
    };

    status_t OpenCodec();
    status_t Prepare();
    status_t Restart();
    void ResetPass();

    // Makes the next output: a decoded frame converted straight into out (room frames; the
    // frames delivered are stored in written) or into the carry-over, or the converter's flush.
    status_t Produce(uint8* out, int64 room, int64* written);
    // Produce's two steps: the converter's flush into the carry-over, and the next decoded
    // frame converted. *made is what the converter made; *carried says it went to the carry.
    status_t FlushIntoCarry(int* made, bool* carried);
    status_t ConvertNext(uint8* out, int64 room, int64* written, int* made, bool* carried);
    int64 TakeCarry(uint8* out, int64 room);
    int64 Pad(uint8* out, int64 room);
    Admitted Admit(int64 frames);
    void CutPadding(AVFrame* frame);
    // Where frame_ follows a loss and its timestamp says it belongs later than the frames
    // decoded so far: holds it back and puts silence of the gap (a piece of it) in its place.
    status_t FillLoss();
    // Adds count frames to a correction, noting where the first of them lies: the frames about
    // to be converted, next after those decoded so far.
    void Note(int64* frames, int64* first, int64 count);
    int64 ToOutput(int64 sourceFrames) const;

    const DecodedLength& SourceLength() const;
    int64 AnnouncedFrames() const;

    const std::shared_ptr<const InputFile> file_;
    const int stream_;
    int sourceRate_ = 0;
    int sourceChannels_ = 0;
    int sourceBits_ = 0;

    // Its decoder opened at negotiation or the first read; a long stream is decoded ahead.
    std::unique_ptr<FramePipeline> source_;
    FramePtr frame_;
    FramePtr held_; // a frame after a loss, waiting for the silence before it
    OutputFormat output_;
    bool outputValid_ = false;
    std::unique_ptr<SampleConverter> converter_;

    std::vector<uint8> carry_;
    int64 carryStart_ = 0; // frames of carry_ already delivered or left out
    int64 carryEnd_ = 0;

    Stage stage_ = Stage::Decoding;
    status_t failure_ = B_OK; // a decoding error that ended the pass
    bool restartPending_ = false;
    int64 skipUntil_ = 0; // output frames before this one are left out (a seek)
    int64 produced_ = 0;  // output frames made in this pass, left out and dropped ones included
    int64 position_ = 0;  // the frame the next read delivers first
    int64 decoded_ = 0;   // source frames decoded in this pass, less the padding cut

    mutable std::optional<DecodedLength> sourceLength_; // counted once, when first needed
    FrameCorrections corrections_;
    // The kit's shortages of memory when the track was made: a count or a pass during which
    // one more was met is not trusted (Shortage.h), and the track answers B_NO_MEMORY.
    const int64 shortagesBefore_;
};

} // namespace media_private
