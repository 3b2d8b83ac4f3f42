// SPDX-License-Identifier: GPL-3.0-or-later
// Shortages of memory met anywhere in the kit, counted. FFmpeg and the decoders take an
// allocation that fails for the end of a stream as often as they report it, so a count or a
// decode during which a shortage was met may be short without saying so: a track compares the
// count before and after, and trusts nothing of a pass that saw it change.
#pragma once

#include "SupportDefs.h"

namespace media_private {

// Notes one shortage; from any thread.
void NoteShortage();

// How many were noted so far in this process.
int64 Shortages();

} // namespace media_private
