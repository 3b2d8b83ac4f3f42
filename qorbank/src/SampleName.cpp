// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleName.h"

#include <algorithm>
#include <cstdio>

#include "SafeNames.h"
#include "Text.h"

namespace qorbank {

namespace {

// Spaces, the ones of no width included: a name of nothing else shows as nothing.
bool IsSpace(char32_t point) {
    static constexpr char32_t kSpaces[] = {0x20,   0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                           0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
                                           0x200b, 0x202f, 0x205f, 0x3000, 0xfeff};
    return std::find(std::begin(kSpaces), std::end(kSpaces), point) != std::end(kSpaces);
}

// The cast to unsigned char keeps a byte such as 0xe2 from being sign-extended to "\xffffffe2".
std::string Hex(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
        text += byte;
    }
    return text;
}

} // namespace

// The first rule broken gives the answer, so a name with several faults is told only one of them.
std::string SampleNameProblem(std::string_view name) {
    if (name.empty()) {
        return "it is empty";
    }
    if (name.size() > kMaxLeafBytes) {
        return "it is " + std::to_string(name.size()) + " bytes long, and a file name holds " +
               std::to_string(kMaxLeafBytes);
    }
    if (name == "." || name == "..") {
        return "it cannot be \".\" or \"..\"";
    }
    bool blank = true;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceLength(name.substr(at));
        // This has to return: CodePoint needs a valid sequence, and with a length of 0 the loop
        // would never advance. The position told counts bytes from 1, so a bad first byte is byte
        // 1.
        if (length == 0) {
            return "it is not valid UTF-8 (byte " + std::to_string(at + 1) + " is " +
                   Hex(name.substr(at, 1)) + ")";
        }
        const char32_t point = CodePoint(name.substr(at, length));
        if (point == '/') {
            return "it holds a '/'";
        }
        if (IsControl(point)) {
            return "it holds a control character (" + Hex(name.substr(at, length)) + ")";
        }
        // One character that is no space settles it for the rest of the name: " a" passes, while
        // U+3000 alone is blank.
        blank = blank && IsSpace(point);
        at += length;
    }
    if (blank) {
        return "it is blank";
    }
    return {};
}

} // namespace qorbank
