// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportCheck.h"

#include <vector>

#include <Entry.h>
#include <MediaFile.h>
#include <MediaTrack.h>

#include "Import.h"

// Sums the frames each read reports instead of trusting the length the track announces, so a wrong
// announcement cannot sway the count.
int64 DeliveredFrames(const std::string& path) {
    entry_ref ref;
    if (get_ref_for_path(path.c_str(), &ref) != B_OK) {
        return -1;
    }
    BMediaFile media(&ref);
    BMediaTrack* track = media.TrackAt(0);
    if (track == nullptr) {
        return -1;
    }
    media_format format = RequestedFormat();
    if (track->DecodedFormat(&format) != B_OK ||
        format.u.raw_audio.format != media_raw_audio_format::B_AUDIO_SHORT ||
        format.u.raw_audio.channel_count == 0 || format.u.raw_audio.buffer_size == 0) {
        return -1;
    }
    // The request leaves the buffer size open, so the size the decoder answered with is used.
    std::vector<uint8> buffer(format.u.raw_audio.buffer_size);
    int64 total = 0;
    int64 frames = 0;
    // Any status but B_OK ends the count, as in FillSampleData; frames read before it still count.
    while (track->ReadFrames(buffer.data(), &frames, nullptr) == B_OK) {
        total += frames;
    }
    return total;
}
