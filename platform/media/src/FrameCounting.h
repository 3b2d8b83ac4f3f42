// SPDX-License-Identifier: GPL-3.0-or-later
// How many frames a stream's decoder delivers, known before decoding.
#pragma once

#include <memory>

#include "InputFile.h"
#include "SupportDefs.h"

namespace media_private {

// The number of frames FFmpeg's decoder delivers for stream streamIndex of file, at
// the stream's own rate, with the skipped and discarded frames that the container names left
// out. Cheap where the container or a pass over its packets can tell (every common format);
// otherwise a decode that only counts. 0 for a file that cannot be read.
int64 CountDecodedFrames(const std::shared_ptr<const InputFile>& file, int streamIndex);

} // namespace media_private
