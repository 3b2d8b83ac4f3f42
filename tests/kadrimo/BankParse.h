// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a bank back for the tests, strictly: any record out of place fails the parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app_testing {

struct ParsedSample {
    std::string name;
    std::vector<std::uint8_t> sound;
};

struct ParsedBank {
    std::vector<ParsedSample> samples;
    bool complete = false;    // ends with the end record
    std::size_t trailing = 0; // bytes after the end record
};

// Nothing when the bytes are not a bank: a wrong header, a record out of order, a length past
// the end.
std::optional<ParsedBank> ParseBank(const std::vector<std::uint8_t>& bytes);

} // namespace app_testing
