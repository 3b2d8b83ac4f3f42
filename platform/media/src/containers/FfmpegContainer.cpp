// SPDX-License-Identifier: GPL-3.0-or-later
#include "FfmpegContainer.h"

#include <utility>

#include "FfmpegTrack.h"

namespace media_private {

// Lists the audio streams FFmpeg has a decoder for and makes an FfmpegTrack of one on request,
// handing each track a demuxer of its own.
FfmpegContainer::FfmpegContainer(std::shared_ptr<const InputFile> file, FormatContextPtr demuxer,
                                 std::vector<int> streams)
    : file_(std::move(file)), demuxer_(std::move(demuxer)), streams_(std::move(streams)) {}

status_t FfmpegContainer::Open(const std::shared_ptr<const InputFile>& file,
                               std::unique_ptr<Container>* container) {
    FormatContextPtr demuxer;
    status_t status = OpenDemuxer(file, &demuxer);
    if (status == B_BAD_DATA) {
        return B_MEDIA_BAD_FORMAT; // not a file FFmpeg knows how to read
    }
    if (status != B_OK) {
        return status;
    }
    std::vector<int> streams;
    for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
        const AVCodecParameters* parameters = demuxer->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO &&
            avcodec_find_decoder(parameters->codec_id) != nullptr) {
            // Track numbers are positions in this list: with video as stream 0 and decodable audio
            // as 1 and 2, track 0 is stream 1.
            streams.push_back(int(i));
        }
    }
    // Without streams the container is stored all the same, with zero tracks beside the error; the
    // earlier returns leave the caller's pointer as it was.
    status = streams.empty() ? B_MEDIA_BAD_FORMAT : B_OK;
    container->reset(new FfmpegContainer(file, std::move(demuxer), std::move(streams)));
    return status;
}

std::unique_ptr<TrackDecoder> FfmpegContainer::MakeTrack(int32 index) {
    if (index < 0 || index >= CountTracks()) {
        return nullptr;
    }
    // The move leaves demuxer_ null, so any later call, even for the same index, opens the file
    // again.
    FormatContextPtr demuxer = std::move(demuxer_);
    if (demuxer == nullptr && OpenDemuxer(file_, &demuxer) != B_OK) {
        return nullptr;
    }
    const int stream = streams_[size_t(index)];
    if (unsigned(stream) >= demuxer->nb_streams) {
        return nullptr; // the file was written over since it was opened
    }
    return std::make_unique<FfmpegTrack>(file_, stream, std::move(demuxer));
}

} // namespace media_private
