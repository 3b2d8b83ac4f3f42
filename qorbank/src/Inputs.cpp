// SPDX-License-Identifier: GPL-3.0-or-later
#include "Inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include "NaturalOrder.h"

namespace qorbank {

namespace fs = std::filesystem;

namespace {

// Turns operands into one flat list in which trouble found early becomes an entry of its own, so
// it can be reported in its place. ExpandInputs hands each folder to AddFolder, which uses
// SameFile to leave out the skip file. Device and inode are compared, not paths, so a link to that
// file or another spelling of its path is caught too.
bool SameFile(const std::string& path, const struct stat& other) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == other.st_dev &&
           info.st_ino == other.st_ino;
}

void AddFolder(const std::string& folder, const struct stat* skip, std::vector<Input>& inputs) {
    FolderFiles found = FilesBelow(folder);
    for (auto& file : found.files) {
        if (skip == nullptr || !SameFile(file, *skip)) {
            inputs.push_back({std::move(file), {}, false, true});
        }
    }
    // Looks at what the walk found, before skip was applied: a folder that holds only the skip
    // file adds nothing and is not refused.
    if (found.files.empty() && found.unreadable.empty()) {
        inputs.push_back({folder, "the folder holds no regular file", false});
    }
    for (auto& unreadable : found.unreadable) {
        inputs.push_back({std::move(unreadable.folder), std::move(unreadable.reason), true});
    }
}

} // namespace

std::vector<Input> ExpandInputs(const std::vector<std::string>& operands, const fs::path& skip) {
    struct stat skipInfo {};
    // While skip does not exist no file can be the same as it, and AddFolder gets a null pointer
    // and compares nothing.
    const bool haveSkip = ::stat(skip.c_str(), &skipInfo) == 0;
    std::vector<Input> inputs;
    for (const auto& operand : operands) {
        std::error_code code;
        struct stat info {};
        if (fs::is_directory(operand, code)) {
            AddFolder(operand, haveSkip ? &skipInfo : nullptr, inputs);
        } else {
            // Still tried, as a drop of it would be: the window's trace lines stay the same.
            const bool there =
                ::stat(operand.c_str(), &info) == 0 && ::access(operand.c_str(), R_OK) == 0;
            inputs.push_back({operand, {}, !there});
        }
    }
    return inputs;
}

} // namespace qorbank
