// SPDX-License-Identifier: GPL-3.0-or-later
// The length an MP4 (QuickTime) file states for a track, read from its boxes.
#pragma once

#include <optional>

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

struct Mp4Length {
    int64 frames = 0; // in the media's time scale
    int64 timeScale = 0;
};

// The length of track trackId (its tkhd ID): the media's duration less the start of its one
// edit (the encoder's priming), cut where the edit ends earlier than the rounding of the
// movie's coarser time scale explains. A track without an edit list, alone in its movie, takes
// the original's length from iTunes' gapless tag (iTunSMPB) where the file has one. Nothing for a
// file that is not laid out that way (no media duration, several or empty edits, a rate other than
// 1, a box that lies about its size).
std::optional<Mp4Length> StatedMp4Length(const InputFile& file, int trackId);

} // namespace media_private
