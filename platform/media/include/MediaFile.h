// SPDX-License-Identifier: GPL-3.0-or-later
// A media file opened for decoding: its audio tracks.
#pragma once

#include <memory>
#include <vector>

#include "Entry.h"
#include "SupportDefs.h"

class BMediaTrack;

namespace media_private {
class Container;
}

class BMediaFile {
public:
    // Opens ref for decoding, once: the decoders read the file that was opened then, whatever
    // becomes of its path. InitCheck tells the outcome: B_ERROR for a path that is not a
    // regular file (opened without waiting, so a FIFO or a device cannot block it),
    // B_MEDIA_BAD_FORMAT for a file that holds no audio stream the decoders know,
    // B_LAST_BUFFER_ERROR for one of a known format that ends before its first frame of sound.
    explicit BMediaFile(const entry_ref* ref);
    // Releases every track not yet given back.
    ~BMediaFile();
    BMediaFile(const BMediaFile&) = delete;
    BMediaFile& operator=(const BMediaFile&) = delete;

    status_t InitCheck() const { return status_; }
    // The audio streams of the file, in the file's order (video and cover pictures are not
    // tracks).
    int32 CountTracks() const;
    // The track at index, or null. The file keeps ownership: give the track back with
    // ReleaseTrack (or let the file's destructor do it); it is valid until then.
    BMediaTrack* TrackAt(int32 index);
    status_t ReleaseTrack(BMediaTrack* track);

private:
    status_t status_ = B_NO_INIT;
    std::unique_ptr<media_private::Container> container_;
    std::vector<std::unique_ptr<BMediaTrack>> tracks_;
};
