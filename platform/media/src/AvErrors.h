// SPDX-License-Identifier: GPL-3.0-or-later
// FFmpeg's error codes as status codes.
#pragma once

#include "SupportDefs.h"

namespace media_private {

// The one place where an FFmpeg result (AVERROR, negative) becomes a status_t. Values that are
// not errors (0 and above) give B_OK.
status_t status_from_averror(int error);

} // namespace media_private
