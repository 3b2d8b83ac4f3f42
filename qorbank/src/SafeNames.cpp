// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeNames.h"

#include <algorithm>
#include <cctype>

#include "Text.h"

namespace qorbank {

namespace {

// Turns the raw bytes of a sample's name into a leaf name for its WAV file. SafeStem cleans one
// name without regard to others, so two samples can get the same stem. Claim then adds ".wav", and
// a number where the leaf is taken, and remembers what it handed out.
constexpr std::string_view kWav = ".wav";
// Room for "-NNNNNN" and ".wav" within one leaf.
constexpr std::size_t kMaxStemBytes = kMaxLeafBytes - 16;

// An extension such as "flac" or "mp3": one to four letters and digits, at least one letter.
bool IsExtension(std::string_view text) {
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), alnum) &&
           std::any_of(text.begin(), text.end(), alpha);
}

// Cuts to at most size bytes without splitting a UTF-8 sequence.
std::string_view CutAt(std::string_view text, std::size_t size) {
    std::size_t end = 0;
    while (end < text.size()) {
        // Counting at least one byte keeps the loop moving where no valid sequence starts. With
        // size 4, "abcé" is cut to "abc", since the two bytes of "é" would reach 5.
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text.substr(end)));
        if (end + length > size) {
            break;
        }
        end += length;
    }
    return text.substr(0, end);
}

std::string Folded(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::string SafeStem(std::string_view name, std::uint64_t index) {
    std::string stem;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        stem += (byte == '/' || byte < 0x20 || byte == 0x7f) ? '_' : c;
    }
    // "../x" has become ".._x" by now and ends as "_x". A name of dots alone is erased whole and
    // gets the "sample-" stem below.
    stem.erase(0, stem.find_first_not_of('.'));
    // "kick.old.wav" loses just ".wav", while "take.12" stays whole because "12" has no letter.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0 &&
                                          IsExtension(std::string_view(stem).substr(dot + 1))) {
        stem.erase(dot);
    }
    stem = std::string(CutAt(stem, kMaxStemBytes));
    if (stem.empty()) {
        stem = "sample-" + std::to_string(index);
    }
    return stem;
}

std::string UniqueNames::Claim(const std::string& stem) {
    unsigned& next = next_[Folded(stem)];
    std::string leaf = stem + std::string(kWav);
    // The insertion is itself the test for a free leaf. Claiming "kick" three times gives
    // kick.wav, kick-2.wav and kick-3.wav; the third call starts at 3, as the second left it in
    // next.
    for (unsigned n = std::max(next, 2u); !taken_.insert(Folded(leaf)).second; ++n) {
        leaf = stem + "-" + std::to_string(n) + std::string(kWav);
        next = n + 1;
    }
    return leaf;
}

} // namespace qorbank
