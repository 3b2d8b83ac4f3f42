// SPDX-License-Identifier: GPL-3.0-or-later
// File names for extracted samples. A sample's name is whatever bytes the bank holds: it may
// name a path ("../x", "/etc/x"), hide the file (".x"), hold control bytes, be empty, be too
// long for the file system, or repeat another sample's name.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace qorbank {

// The longest leaf most Linux file systems take, in bytes.
constexpr std::size_t kMaxLeafBytes = 255;

// A stem for the sample's WAV file: one path component without '/', control bytes or a
// leading '.', the name's own audio extension (".flac", ".wav") dropped, never empty (then
// "sample-INDEX"), short enough for a suffix and ".wav".
std::string SafeStem(std::string_view name, std::uint64_t index);

// Hands out leaf names STEM.wav, STEM-2.wav, ... that differ from each other also in letter
// case, so that they stay apart on file systems that ignore case.
class UniqueNames {
public:
    std::string Claim(const std::string& stem);

private:
    std::set<std::string> taken_; // folded to lower case
    // The suffix to try next for each stem, folded, so that many equal names are handed out
    // in time proportional to their number.
    std::map<std::string, unsigned> next_;
};

} // namespace qorbank
