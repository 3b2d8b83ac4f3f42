// SPDX-License-Identifier: GPL-3.0-or-later
// A file whose track 0 was decoded ahead: that track replays the decoded sound, and whatever
// the replay cannot answer goes to a real decoder of the same opened file.
#pragma once

#include <memory>

#include "Container.h"
#include "DecodedSound.h"
#include "InputFile.h"

namespace media_private {

// file is the importer's own open of the file sound was decoded from (the same identity).
std::unique_ptr<Container> MakeReplayContainer(std::shared_ptr<const InputFile> file,
                                               std::shared_ptr<const DecodedSound> sound);

} // namespace media_private
