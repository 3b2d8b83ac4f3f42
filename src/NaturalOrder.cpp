// SPDX-License-Identifier: GPL-3.0-or-later
#include "NaturalOrder.h"

#include <algorithm>
#include <filesystem>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The weight of one character outside a run of digits; the end of a name weighs 0.
int Weight(std::string_view s, std::size_t at) {
    if (at >= s.size()) {
        return 0;
    }
    const char c = s[at];
    if (IsDigit(c)) {
        return 0;
    }
    if (IsLetter(c)) {
        return static_cast<unsigned char>(c);
    }
    if (c == '~') {
        return -1;
    }
    return static_cast<unsigned char>(c) + 256;
}

// How much of name comes before its extensions: a run of ".x…" parts at its end, each a dot,
// a letter or '~', then letters, digits or '~'. The first character never belongs to them.
std::size_t StemLength(std::string_view name) {
    std::size_t stem = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        stem = ++i;
        while (i + 1 < name.size() && name[i] == '.' &&
               (IsLetter(name[i + 1]) || name[i + 1] == '~')) {
            for (i += 2;
                 i < name.size() && (IsLetter(name[i]) || IsDigit(name[i]) || name[i] == '~');
                 ++i) {
            }
        }
    }
    return stem;
}

// Alternating runs: characters by weight, then digits as numbers.
int CompareRuns(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !IsDigit(a[i])) || (j < b.size() && !IsDigit(b[j]))) {
            if (const int diff = Weight(a, i) - Weight(b, j); diff != 0) {
                return diff;
            }
            ++i;
            ++j;
        }
        while (i < a.size() && a[i] == '0') {
            ++i;
        }
        while (j < b.size() && b[j] == '0') {
            ++j;
        }
        // Of two numbers without leading zeros the longer is larger; of two as long, the
        // first digit that differs decides.
        int firstDiff = 0;
        for (; i < a.size() && j < b.size() && IsDigit(a[i]) && IsDigit(b[j]); ++i, ++j) {
            if (firstDiff == 0) {
                firstDiff = a[i] - b[j];
            }
        }
        if (i < a.size() && IsDigit(a[i])) {
            return 1;
        }
        if (j < b.size() && IsDigit(b[j])) {
            return -1;
        }
        if (firstDiff != 0) {
            return firstDiff;
        }
    }
    return 0;
}

// Hidden names first: ".", then "..", then the other names that begin with a dot.
int CompareDots(std::string_view a, std::string_view b) {
    const bool aHidden = a.starts_with('.');
    const bool bHidden = b.starts_with('.');
    if (aHidden != bHidden) {
        return aHidden ? -1 : 1;
    }
    if (!aHidden) {
        return 0;
    }
    for (std::string_view special : {".", ".."}) {
        if ((a == special) != (b == special)) {
            return a == special ? -1 : 1;
        }
    }
    return 0;
}

int CompareVersions(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        return int(!a.empty()) - int(!b.empty());
    }
    if (const int dots = CompareDots(a, b); dots != 0) {
        return dots;
    }
    const std::size_t aStem = StemLength(a);
    const std::size_t bStem = StemLength(b);
    if (const int stems = CompareRuns(a.substr(0, aStem), b.substr(0, bStem)); stems != 0) {
        return stems;
    }
    return CompareRuns(a, b);
}

namespace fs = std::filesystem;

void Walk(const fs::path& folder, FolderFiles& found) {
    std::error_code code;
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return NaturalLess(a.path().filename().native(), b.path().filename().native());
    });
    for (const fs::directory_entry& entry : entries) {
        // Hidden files and folders are what programs and file managers keep beside a kit
        // (.DS_Store, ._kick.wav, .git), never its sounds.
        if (entry.path().filename().native().front() == '.') {
            continue;
        }
        std::error_code statCode;
        if (entry.is_directory(statCode) && !entry.is_symlink(statCode)) {
            Walk(entry.path(), found);
        } else if (entry.is_regular_file(statCode)) {
            found.files.push_back(entry.path().string());
        }
    }
    if (code) {
        found.unreadable.push_back({folder.string(), "cannot read the folder: " + code.message()});
    }
}

} // namespace

int CompareNatural(std::string_view a, std::string_view b) {
    if (a == b) {
        return 0;
    }
    if (const int versions = CompareVersions(a, b); versions != 0) {
        return versions;
    }
    return a < b ? -1 : 1; // std::string_view compares as unsigned bytes
}

FolderFiles FilesBelow(const std::string& folder) {
    FolderFiles found;
    Walk(folder, found);
    return found;
}
