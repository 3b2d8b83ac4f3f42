// SPDX-License-Identifier: GPL-3.0-or-later
// Natural order of file names, as `ls -v` sorts them, so that numbered sample sets come in
// their numbers' order: kick2 before kick10.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Below zero when a comes before b, zero only when they are the same name, above zero after.
// The order of GNU's version sort:
// - names beginning with '.' come first ("." and ".." before the rest of them);
// - runs of digits compare as numbers (leading zeros aside), other characters one by one:
//   '~' before everything, even the end of a name, then the end, then letters (in byte order,
//   so that "Snare" comes before "kick1" and "snare" after it), then all other bytes;
// - a name's extensions (".wav", ".tar.gz") count only between names otherwise equal;
// - names that still compare equal ("kick02", "kick2") fall back to byte order.
int CompareNatural(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) {
    return CompareNatural(a, b) < 0;
}

// What a walk through a folder found: the regular files below it at any depth (links to
// files count, links to folders are not entered, hidden files and folders, whose names begin
// with '.', are skipped), each folder's entries in natural order of their names with a
// subfolder's files where its name falls; and the folders it could not read, each with the
// reason.
struct FolderFiles {
    std::vector<std::string> files;
    struct Unreadable {
        std::string folder;
        std::string reason;
    };
    std::vector<Unreadable> unreadable;
};

FolderFiles FilesBelow(const std::string& folder);
