// SPDX-License-Identifier: GPL-3.0-or-later
#include "Causes.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Text.h"

namespace qorbank {

// Looks for a better cause once opening or making a bank has failed, by probing the path afresh;
// an empty string means none was found, and Refined then keeps the caller's own error.
std::string LinkProblem(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return {};
    }
    // Unlike lstat, stat follows the link, so success means the target is reachable.
    if (::stat(path.c_str(), &info) == 0) {
        return {};
    }
    // Saved now, since readlink below may overwrite errno.
    const int reason = errno;
    if (reason == ELOOP) {
        return "is a symbolic link that leads round in a loop (" +
               std::string(std::strerror(reason)) + ")";
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating null, so its length bounds the text.
    const std::string shown = length > 0 ? std::string(target, std::size_t(length)) : "";
    if (reason == ENOENT) {
        return "is a symbolic link to \"" + Printable(shown) + "\", which does not exist";
    }
    return "is a symbolic link to \"" + Printable(shown) + "\", which cannot be reached (" +
           std::strerror(reason) + ")";
}

std::string Refined(const std::string& path, const std::string& error) {
    const std::string link = LinkProblem(path);
    return link.empty() ? error : link;
}

std::string FolderProblem(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "a.bank" has no parent path, so the current folder is tested.
    const std::string shown = folder.empty() ? "." : folder.string();
    // A missing folder (ENOENT) yields empty too.
    if (::access(shown.c_str(), W_OK | X_OK) == 0 || (errno != EACCES && errno != EROFS)) {
        return {};
    }
    return "the folder \"" + Printable(shown) +
           "\" does not let new files be made in it: " + std::strerror(errno);
}

} // namespace qorbank
