// SPDX-License-Identifier: GPL-3.0-or-later
// For the programs that check the import from outside (the fuzzer, the fault driver): what a
// sample's sound must hold, found by a decode of their own rather than by the import's.
#pragma once

#include <string>

#include <SupportDefs.h>

// The frames the media kit delivers for path to the import's request, counted by reading the
// track to its end; -1 when the file gives no 16-bit track.
int64 DeliveredFrames(const std::string& path);
