// SPDX-License-Identifier: GPL-3.0-or-later
// Sample names as they may be shown: names are bytes, chosen by whoever named the files, and
// may hold anything but '/' and a zero byte, or be no valid UTF-8 at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorbank {

// For a terminal: valid UTF-8 as it is; control bytes, bytes that are no UTF-8, and the bytes
// of the C1 controls, of the marks and overrides of text direction (U+202E) and of the line
// and paragraph separators as \xNN (a backslash as \\), so that a name keeps to its line,
// reads in its own order and cannot move the cursor.
std::string Printable(std::string_view bytes);

// The number of columns a printable string takes on a terminal: two for a wide (CJK)
// character, none for a combining mark, one for everything else.
std::size_t Width(std::string_view printable);

// A JSON string literal, quotes included. Bytes that are no UTF-8 become U+FFFD, since JSON
// text is UTF-8; controls, as Printable finds them, are escaped as \uNNNN.
std::string JsonString(std::string_view bytes);

// Frames at 44,100 per second as M:SS.mmm, e.g. 10:00.000, rounded to the millisecond.
std::string Duration(std::uint64_t frames);

// Fixed-point seconds with six decimals, rounded, for scripts.
std::string Seconds(std::uint64_t frames);

// A size for people: "12 bytes" below a KiB, "12.3 KiB" below a MiB, "4.5 MiB" below a GiB, "1.25
// GiB" above.
std::string Size(std::uint64_t bytes);

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view bytes);

// The code point of a valid UTF-8 sequence (as Utf8SequenceLength measures it).
char32_t CodePoint(std::string_view sequence);

// A control character a terminal obeys instead of showing: C0 and C1 controls, DEL, the marks
// and overrides of text direction (U+202E shows what follows backwards), and the line and
// paragraph separators, which some terminals and most editors break lines at.
bool IsControl(char32_t point);

} // namespace qorbank
