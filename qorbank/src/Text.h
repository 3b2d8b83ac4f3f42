// SPDX-License-Identifier: GPL-3.0-or-later
// Sample names as they may be shown: names are bytes, chosen by whoever named the files, and
// may hold anything but '/' and a zero byte, or be no valid UTF-8 at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorbank {

// For a terminal: valid UTF-8 as it is, control bytes, backslashes and bytes that are no
// UTF-8 as \xNN (a backslash as \\), so that a name keeps to its line and cannot move the
// cursor.
std::string Printable(std::string_view bytes);

// The number of characters a printable string takes on a line (one per code point).
std::size_t Width(std::string_view printable);

// A JSON string literal, quotes included. Bytes that are no UTF-8 become U+FFFD, since JSON
// text is UTF-8.
std::string JsonString(std::string_view bytes);

// Frames at 44,100 per second as M:SS.mmm, e.g. 10:00.000.
std::string Duration(std::uint64_t frames);

// Fixed-point seconds with six decimals, for scripts.
std::string Seconds(std::uint64_t frames);

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view bytes);

} // namespace qorbank
