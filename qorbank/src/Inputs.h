// SPDX-License-Identifier: GPL-3.0-or-later
// The files a build takes, from the command line's files and folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qorbank {

struct Input {
    std::string path;
    // Set when the input is refused before it is tried, e.g. a folder that cannot be read.
    std::string refusal;
    // Named on the command line but not there to be read (missing, no permission), or a
    // folder that cannot be read: trouble with the command, not a file the import refused.
    bool unreachable = false;
    // Found inside a folder rather than named: left out, not refused, when it holds no sound.
    bool insideFolder = false;
};

// Each operand in order; a folder stands for the regular files inside it, at any depth, in
// natural order (FilesBelow: kick2 before kick10, each folder's entries in turn; links to
// files count, links to folders are not entered, hidden files and folders are skipped).
// Files inside a folder that are the same file as skip (the bank being built) are left out.
// A folder that holds no regular file is an input refused for that reason.
std::vector<Input> ExpandInputs(const std::vector<std::string>& operands,
                                const std::filesystem::path& skip);

} // namespace qorbank
