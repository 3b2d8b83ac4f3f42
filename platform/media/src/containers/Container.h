// SPDX-License-Identifier: GPL-3.0-or-later
// What BMediaFile opens: a file's decodable audio tracks.
#pragma once

#include <memory>
#include <string>

#include "InputFile.h"
#include "SupportDefs.h"
#include "TrackDecoder.h"

namespace media_private {

class Container {
public:
    virtual ~Container() = default;
    virtual int32 CountTracks() const = 0;
    // The decoder of track index (0 <= index < CountTracks()), or null when it cannot be made.
    // The caller owns it; tracks decode independently of each other.
    virtual std::unique_ptr<TrackDecoder> MakeTrack(int32 index) = 0;
};

// Opens file through the current factory: a test's override or the FFmpeg backend. Stores the
// container, which may have no tracks, and returns the outcome for InitCheck.
status_t OpenContainer(const std::shared_ptr<const InputFile>& file,
                       std::unique_ptr<Container>* container);

// The factory of the newest ScopedDecoderOverride, or an empty one.
DecoderFactory CurrentDecoderOverride();

// A file opened through a test's factory: its one track, if the factory makes one, comes from
// factory.
std::unique_ptr<Container> MakeOverrideContainer(const std::string& path, DecoderFactory factory);

} // namespace media_private
