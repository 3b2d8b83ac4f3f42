#include "Inputs.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace qorbank {

namespace fs = std::filesystem;

namespace {

bool SameFile(const std::string& path, const struct stat& other) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == other.st_dev &&
           info.st_ino == other.st_ino;
}

// Collects the regular files below folder; folders that cannot be read are noted, and the walk
// goes on around them.
void Walk(const fs::path& folder, const struct stat* skip, std::vector<std::string>& files,
          std::vector<Input>& unreadable) {
    std::error_code code;
    fs::directory_iterator it(folder, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        std::error_code statCode;
        const fs::directory_entry& entry = *it;
        if (entry.is_directory(statCode) && !entry.is_symlink(statCode)) {
            Walk(entry.path(), skip, files, unreadable);
        } else if (entry.is_regular_file(statCode)) {
            const std::string path = entry.path().string();
            if (skip == nullptr || !SameFile(path, *skip)) {
                files.push_back(path);
            }
        }
    }
    if (code) {
        unreadable.push_back({folder.string(), "cannot read the folder: " + code.message(), true});
    }
}

void AddFolder(const std::string& folder, const struct stat* skip, std::vector<Input>& inputs) {
    std::vector<std::string> files;
    std::vector<Input> unreadable;
    Walk(folder, skip, files, unreadable);
    // std::string compares as unsigned bytes, which is the byte order of the paths.
    std::sort(files.begin(), files.end());
    if (files.empty() && unreadable.empty()) {
        inputs.push_back({folder, "the folder holds no regular file", false});
    }
    for (auto& file : files) {
        inputs.push_back({std::move(file), {}, false});
    }
    inputs.insert(inputs.end(), unreadable.begin(), unreadable.end());
}

} // namespace

std::vector<Input> ExpandInputs(const std::vector<std::string>& operands, const fs::path& skip) {
    struct stat skipInfo {};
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
