// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaFile.h"

#include <algorithm>

#include "Container.h"
#include "DecodeAheadState.h"
#include "InputFile.h"
#include "MediaTrack.h"
#include "Path.h"
#include "ReplayContainer.h"

BMediaFile::BMediaFile(const entry_ref* ref) {
    if (ref == nullptr) {
        status_ = B_BAD_VALUE;
        return;
    }
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        status_ = B_ERROR;
        return;
    }
    // Only a regular file is handed to a decoder (a folder or a dangling link holds no sound),
    // and only the one that was checked: the decoders read what was opened here, never the
    // path again.
    std::shared_ptr<const media_private::InputFile> input;
    status_ = media_private::InputFile::Open(path.Path(), &input);
    if (status_ == B_NO_MORE_FDS) {
        // Files decoded ahead may hold the descriptors this open needs: the files in order come
        // first, so the work ahead gives way and the open is tried once more.
        if (const auto ahead = media_private::CurrentDecodeAhead()) {
            ahead->GiveWay();
            status_ = media_private::InputFile::Open(path.Path(), &input);
        }
    }
    if (status_ != B_OK) {
        return;
    }
    // A file decoded ahead for this open, unchanged since, is replayed from memory.
    if (const auto ahead = media_private::CurrentDecodeAhead()) {
        if (auto sound = ahead->Take(path.Path(), *input)) {
            container_ = media_private::MakeReplayContainer(input, std::move(sound));
            tracks_.resize(size_t(container_->CountTracks()));
            return;
        }
    }
    status_ = media_private::OpenContainer(input, &container_);
    if (container_ != nullptr) {
        tracks_.resize(size_t(container_->CountTracks()));
    }
}

BMediaFile::~BMediaFile() = default;

int32 BMediaFile::CountTracks() const {
    return int32(tracks_.size());
}

BMediaTrack* BMediaFile::TrackAt(int32 index) {
    if (index < 0 || index >= CountTracks()) {
        return nullptr;
    }
    std::unique_ptr<BMediaTrack>& track = tracks_[size_t(index)];
    if (track == nullptr) {
        std::unique_ptr<media_private::TrackDecoder> decoder = container_->MakeTrack(index);
        if (decoder == nullptr) {
            return nullptr;
        }
        track.reset(new BMediaTrack(std::move(decoder)));
    }
    return track.get();
}

status_t BMediaFile::ReleaseTrack(BMediaTrack* track) {
    if (track == nullptr) {
        return B_BAD_VALUE;
    }
    const auto owned = std::find_if(tracks_.begin(), tracks_.end(),
                                    [track](const auto& held) { return held.get() == track; });
    if (owned == tracks_.end()) {
        return B_BAD_VALUE;
    }
    owned->reset();
    return B_OK;
}
