// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <utility>

#include "BankFormat.h"

namespace qorbank {

// Decodes UTF-8 and builds on that the text shown to people and scripts: names, column widths,
// durations and sizes. Utf8SequenceLength is the gate: it answers 0 for anything invalid, and
// CodePoint, which checks nothing, may be called only on a sequence it has measured. Printable and
// JsonString share one loop, Shown, which differs only in the escapes it picks. Width expects text
// that has been through Printable, since it counts columns and knows nothing of escapes.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        // 0xc0 and 0xc1 are left out as leads, since they could only spell code points below 0x80;
        // that is why the overlong test below needs no case for two bytes.
        length = 2;
        point = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        point = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; without this test the loop would read
    // past the view.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(i) & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are no UTF-8.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    // Examples that get this far and fail: e0 80 af gives 0x2f, overlong; ed a0 80 gives 0xd800, a
    // surrogate; f4 90 80 80 gives 0x110000, past the last code point.
    if (overlong || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
        return 0;
    }
    return length;
}

char32_t CodePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) {
        return lead;
    }
    // The shift leaves just the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. So e2 80 ae starts as 0x02, becomes 0x80, then 0x202e.
    char32_t point = lead & (0x7f >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
    }
    return point;
}

bool IsControl(char32_t point) {
    if (point < 0x20 || point == 0x7f) {
        return true;
    }
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kControls[] = {
        {0x80, 0x9f}, {0x61c, 0x61c}, {0x200e, 0x200f}, {0x2028, 0x202e}, {0x2066, 0x2069},
    };
    for (const Range& range : kControls) {
        if (point >= range.first && point <= range.last) {
            return true;
        }
    }
    return false;
}

namespace {

// "\\xNN" for a name on a terminal, "\\u00NN" inside JSON.
std::string Escaped(unsigned char byte, bool json) {
    char text[8];
    std::snprintf(text, sizeof text, json ? "\\u%04x" : "\\x%02x", unsigned(byte));
    return text;
}

// Escapes what may not stand as it is in shown text; json picks JSON's escapes.
std::string Shown(std::string_view bytes, bool json) {
    std::string out = json ? "\"" : "";
    out.reserve(bytes.size() + 2);
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            // Just one byte is dropped for a fault, so each byte of a broken sequence is shown by
            // itself and decoding picks up again at the next valid one.
            out += json ? "\xef\xbf\xbd" : Escaped(byte, false); // U+FFFD in JSON
        } else if (byte == '\\' || (json && byte == '"')) {
            // Doubling the backslash keeps a name that spells out \x1b in letters apart from one
            // that holds the byte 0x1b.
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20 || byte == 0x7f) {
            out += Escaped(byte, json);
        } else if (const std::string_view sequence = bytes.substr(0, length);
                   length > 1 && IsControl(CodePoint(sequence))) {
            char text[16];
            if (json) {
                // Four digits are enough, with no surrogate pair: the ranges in IsControl all end
                // below U+10000.
                std::snprintf(text, sizeof text, "\\u%04x", unsigned(CodePoint(sequence)));
                out += text;
            } else {
                // A terminal gets the bytes, not the code point: U+202E shows as \xe2\x80\xae.
                for (const char c : sequence) {
                    out += Escaped(static_cast<unsigned char>(c), false);
                }
            }
            bytes.remove_prefix(length);
            continue;
        } else {
            out.append(sequence);
            bytes.remove_prefix(length);
            continue;
        }
        bytes.remove_prefix(1);
    }
    return json ? out + "\"" : out;
}

// The columns a code point takes on a terminal, from the C library's tables for UTF-8
// whatever the program's own locale: two for wide (CJK) characters, none for combining marks.
std::size_t Columns(char32_t point) {
    // Made once and kept for the life of the program. If it cannot be made, every character counts
    // as one column.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8 == locale_t(nullptr) || point < 0x80) {
        return 1;
    }
    // uselocale changes the locale of the calling thread only, and the old one is put back right
    // after wcwidth, which depends on it.
    const locale_t before = ::uselocale(utf8);
    const int columns = ::wcwidth(wchar_t(point));
    ::uselocale(before);
    // wcwidth answers -1 for what it holds unprintable; as a size_t that would be a huge width.
    return columns < 0 ? 1 : std::size_t(columns);
}

} // namespace

std::string Printable(std::string_view bytes) {
    return Shown(bytes, false);
}

std::size_t Width(std::string_view printable) {
    std::size_t width = 0;
    while (!printable.empty()) {
        // A byte that is no UTF-8 counts as one column, and a step of at least 1 keeps the loop
        // moving.
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(printable));
        width += length == 1 ? 1 : Columns(CodePoint(printable.substr(0, length)));
        printable.remove_prefix(std::min(length, printable.size()));
    }
    return width;
}

std::string JsonString(std::string_view bytes) {
    return Shown(bytes, true);
}

namespace {

// frames as whole seconds and a rounded fraction of one in units (1000 for milliseconds); a
// fraction that rounds up to a whole second carries.
std::pair<std::uint64_t, unsigned> Rounded(std::uint64_t frames, std::uint64_t units) {
    // Whole seconds first: a count of frames times units may not fit in 64 bits.
    std::uint64_t seconds = frames / bank::kFrameRate;
    // Adding half the rate before dividing rounds to the nearest unit. At 44,100 frames per
    // second, 44,099 frames in milliseconds give 44,121,050 / 44,100 = 1000, which equals units
    // and so carries to 1 second and 0.
    auto fraction =
        unsigned((frames % bank::kFrameRate * units + bank::kFrameRate / 2) / bank::kFrameRate);
    if (fraction == units) {
        ++seconds;
        fraction = 0;
    }
    return {seconds, fraction};
}

} // namespace

// Minutes are not folded into hours: an hour of sound reads 60:00.000.
std::string Duration(std::uint64_t frames) {
    const auto [seconds, millis] = Rounded(frames, 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02u.%03u",
                  static_cast<unsigned long long>(seconds / 60), unsigned(seconds % 60), millis);
    return text;
}

std::string Seconds(std::uint64_t frames) {
    const auto [seconds, micros] = Rounded(frames, 1000000);
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%06u", static_cast<unsigned long long>(seconds), micros);
    return text;
}

std::string Size(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
    } else if (bytes < std::uint64_t(1024) * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.2f GiB", double(bytes) / (1024.0 * 1024 * 1024));
    }
    return text;
}

} // namespace qorbank
