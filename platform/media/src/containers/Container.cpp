// SPDX-License-Identifier: GPL-3.0-or-later
#include "Container.h"

#include <utility>

#include "FfmpegContainer.h"

namespace media_private {

// Picks what reads the file: a decoder factory in force goes before FFmpeg and gets only the path,
// and its container is stored even when it has no tracks and the status is B_MEDIA_BAD_FORMAT.
status_t OpenContainer(const std::shared_ptr<const InputFile>& file,
                       std::unique_ptr<Container>* container) {
    if (DecoderFactory factory = CurrentDecoderOverride()) {
        std::unique_ptr<Container> opened = MakeOverrideContainer(file->Path(), std::move(factory));
        const status_t status = opened->CountTracks() > 0 ? B_OK : B_MEDIA_BAD_FORMAT;
        *container = std::move(opened);
        return status;
    }
    return FfmpegContainer::Open(file, container);
}

} // namespace media_private
