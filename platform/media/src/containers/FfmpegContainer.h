// SPDX-License-Identifier: GPL-3.0-or-later
// A media file as FFmpeg demuxes it: its audio streams with a decoder, in the file's order.
#pragma once

#include <memory>
#include <vector>

#include "Container.h"
#include "Ffmpeg.h"

namespace media_private {

class FfmpegContainer final : public Container {
public:
    // B_OK with at least one track; B_MEDIA_BAD_FORMAT for a file FFmpeg cannot read or that
    // holds no audio stream it can decode; an I/O error as its status code.
    static status_t Open(const std::shared_ptr<const InputFile>& file,
                         std::unique_ptr<Container>* container);

    int32 CountTracks() const override { return int32(streams_.size()); }
    std::unique_ptr<TrackDecoder> MakeTrack(int32 index) override;

private:
    FfmpegContainer(std::shared_ptr<const InputFile> file, FormatContextPtr demuxer,
                    std::vector<int> streams);

    const std::shared_ptr<const InputFile> file_;
    // The demuxer that found the streams; the first track made takes it over, the others open
    // their own.
    FormatContextPtr demuxer_;
    std::vector<int> streams_; // stream indexes, one per track
};

} // namespace media_private
