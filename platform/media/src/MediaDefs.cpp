// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaDefs.h"

// Defines the wildcard raw audio format, value-initialised, and media_format's defaulted
// constructor.
const media_raw_audio_format media_raw_audio_format::wildcard{};

media_format::media_format() = default;
