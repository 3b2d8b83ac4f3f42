// SPDX-License-Identifier: GPL-3.0-or-later
// Vorbis in Ogg through libvorbisfile, the reference decoder: it trims the stream's end to the
// last granule position, and its start to the first, as the format defines them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "FrameSource.h"
#include "VorbisRanges.h"

namespace media_private {

struct VorbisFileCloser {
    void operator()(OggVorbis_File* file) const {
        ov_clear(file);
        delete file;
    }
};
using VorbisFilePtr = std::unique_ptr<OggVorbis_File, VorbisFileCloser>;

// libvorbisfile open on stream streamIndex of demuxer, reading through the demuxer's own I/O
// from the file's start; null for any other stream, or when libvorbisfile cannot read it. On
// null the I/O stands where it stood, so that the demuxer goes on as if it had not been asked.
VorbisFilePtr OpenVorbisFile(AVFormatContext& demuxer, int streamIndex);

// Vorbis orders the channels of its layouts of three to eight otherwise than the kit delivers
// them (WAV's order, which FFmpeg's decoders use): for each channel delivered, the Vorbis
// channel it is; null where the orders agree.
const int* VorbisChannelOrder(int channels);

// The frames of the file's links that share the first one's rate and channels, as their granule
// positions state them, when a seek to the last of them finds exactly that one frame; else -1.
// Leaves the file anywhere.
int64 ConfirmedVorbisFrames(OggVorbis_File& file);

// Frames the file decodes to: its links' lengths as their granule positions state them, as far
// as the links share the first one's rate and channels. A length the stream does not reach (the
// last granule position lies) is replaced by what decodes.
int64 VorbisFileFrames(OggVorbis_File& file);

// The frames of the first links that share rate and channels, as planar float; or, asked for
// signed 16-bit at the stream's own rate, as libvorbisfile's own 16-bit output (ov_read), which
// is what the reference decoder's tools write: rounded, clipped and not dithered.
class VorbisFileSource final : public FrameSource {
public:
    VorbisFileSource(FormatContextPtr demuxer, int streamIndex, VorbisFilePtr file);

    void PreferSamples(AVSampleFormat format, int rate) override;
    status_t Next(AVFrame* frame, bool* got) override;

private:
    status_t Open(int* sourceBits) override;
    // The next frames as float, or as ov_read's 16-bit samples.
    status_t NextFloat(AVFrame* frame, bool* got);
    status_t NextShort(AVFrame* frame, bool* got);
    // A 16-bit frame of samples (interleaved; with order, in Vorbis's channel order).
    static status_t ShortFrame(AVFrame* frame, const vorbis_info& info, const int16_t* samples,
                               int64 frames, const int* order, bool* got);

    VorbisFilePtr file_;
    bool shorts_ = false;
    // A long stream's 16-bit samples come from ranges decoded on threads, as long as they can
    // be trusted; after them file_ decodes from the start, leaving out what they delivered.
    std::unique_ptr<VorbisRanges> ranges_;
    int64 skip_ = 0;
    std::vector<int16_t> interleaved_; // ov_read's output, in the stream's channel order
};

} // namespace media_private
