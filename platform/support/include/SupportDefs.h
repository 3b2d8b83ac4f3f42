// SPDX-License-Identifier: GPL-3.0-or-later
// Basic types of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// A result code: B_OK (0) is success, every other value a failure (see Errors.h).
using status_t = int32;
// A time or duration in microseconds.
using bigtime_t = int64;
using thread_id = int32;

// Builds a four-character code such as 'SAVE' without relying on multi-character literals.
constexpr uint32 four_char_code(const char (&code)[5]) {
    return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) |
           (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

// Every user of the basic types gets the result codes too.
#include "Errors.h"
