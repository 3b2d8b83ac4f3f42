// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include <cstdio>

#include "BankFormat.h"

namespace qorbank {

// Classifies the first byte, gathers the payload bits of the bytes after it, then rejects the
// values that UTF-8 forbids. Printable and JsonString walk a name by this answer: at 0 they
// replace a single byte and try again at the next one, so a bad byte does not swallow valid text
// behind it.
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
        // 0xc0 and 0xc1 are left out of this range since they could only begin overlong forms of
        // ASCII; the overlong test below therefore needs lengths 3 and 4 alone.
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
    // A sequence cut off by the end of the input is invalid; this also keeps the loop below inside
    // bytes.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: 0xc3 0xa9 starts with 3 and becomes 3 * 64 + 41 =
        // 233, U+00E9.
        point = (point << 6) | (byte(i) & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are no UTF-8.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
        return 0;
    }
    return length;
}

namespace {

// "\\xNN" for a name on a terminal, "\\u00NN" inside JSON.
std::string Escaped(unsigned char byte, bool json) {
    char text[8];
    std::snprintf(text, sizeof text, json ? "\\u%04x" : "\\x%02x", unsigned(byte));
    return text;
}

} // namespace

std::string Printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        const std::size_t length = Utf8SequenceLength(bytes);
        // Doubled, so that a name holding the four characters \x0a is told apart from one holding
        // that control byte.
        if (byte == '\\') {
            out += "\\\\";
        } else if (length == 0 || byte < 0x20 || byte == 0x7f) {
            out += Escaped(byte, false);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        bytes.remove_prefix(1);
    }
    return out;
}

std::size_t Width(std::string_view printable) {
    std::size_t width = 0;
    for (const char c : printable) {
        // Continuation bytes (10xxxxxx) add nothing: the two bytes of U+00E9 count as 1.
        width += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    return width;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            out += "\xef\xbf\xbd"; // U+FFFD
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20 || byte == 0x7f) {
            out += Escaped(byte, true);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        bytes.remove_prefix(1);
    }
    return out + "\"";
}

std::string Duration(std::uint64_t frames) {
    // Whole seconds first: a count of frames times 1000 may not fit in 64 bits.
    const std::uint64_t seconds = frames / bank::kFrameRate;
    // The remainder is taken before multiplying, so the product stays small. Parts of a
    // millisecond are cut off, not rounded: 66,150 frames leave 22,050, which gives 500 and the
    // text 0:01.500.
    const auto millis = unsigned(frames % bank::kFrameRate * 1000 / bank::kFrameRate);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02u.%03u",
                  static_cast<unsigned long long>(seconds / 60), unsigned(seconds % 60), millis);
    return text;
}

std::string Seconds(std::uint64_t frames) {
    const std::uint64_t seconds = frames / bank::kFrameRate;
    // Cut off in the same way: one frame is 1000000 / 44100 = 22, shown as 0.000022.
    const auto micros = unsigned(frames % bank::kFrameRate * 1000000 / bank::kFrameRate);
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%06u", static_cast<unsigned long long>(seconds), micros);
    return text;
}

} // namespace qorbank
