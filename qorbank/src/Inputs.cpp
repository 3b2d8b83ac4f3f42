// SPDX-License-Identifier: GPL-3.0-or-later
#include "Inputs.h"

#include <sys/stat.h>

#include "NaturalOrder.h"

namespace qorbank {

namespace fs = std::filesystem;

namespace {

bool SameFile(const std::string& path, const struct stat& other) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == other.st_dev &&
           info.st_ino == other.st_ino;
}

void AddFolder(const std::string& folder, const struct stat* skip, std::vector<Input>& inputs) {
    FolderFiles found = FilesBelow(folder);
    for (auto& file : found.files) {
        if (skip == nullptr || !SameFile(file, *skip)) {
            inputs.push_back({std::move(file), {}});
        }
    }
    for (auto& unreadable : found.unreadable) {
        inputs.push_back({std::move(unreadable.folder), std::move(unreadable.reason)});
    }
}

} // namespace

std::vector<Input> ExpandInputs(const std::vector<std::string>& operands, const fs::path& skip) {
    struct stat skipInfo {};
    const bool haveSkip = ::stat(skip.c_str(), &skipInfo) == 0;
    std::vector<Input> inputs;
    for (const auto& operand : operands) {
        std::error_code code;
        if (fs::is_directory(operand, code)) {
            AddFolder(operand, haveSkip ? &skipInfo : nullptr, inputs);
        } else {
            inputs.push_back({operand, {}});
        }
    }
    return inputs;
}

} // namespace qorbank
