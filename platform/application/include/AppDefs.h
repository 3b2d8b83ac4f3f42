// SPDX-License-Identifier: GPL-3.0-or-later
// Message codes of the platform.
#pragma once

#include "SupportDefs.h"

constexpr uint32 B_SAVE_REQUESTED = four_char_code("SAVE"); // 0x53415645
constexpr uint32 B_SIMPLE_DATA = four_char_code("DATA");    // 0x44415441
constexpr uint32 B_QUIT_REQUESTED = four_char_code("_QRQ"); // 0x5f515251
constexpr uint32 B_CANCEL = four_char_code("_CNC");
constexpr uint32 B_REFS_RECEIVED = four_char_code("RREF");
