// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resolve.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "Errors.h"

namespace storage_internal {

namespace {

// realpath(3) resolves an existing path entirely: every link, ".." after the link it follows.
status_t RealPath(const std::string& path, std::string* resolved) {
    // Given a null buffer, realpath allocates its answer with malloc, so free has to be the
    // deleter.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr),
                                                      &std::free);
    if (real == nullptr) {
        return status_from_errno(errno);
    }
    *resolved = real.get();
    return B_OK;
}

// The root already ends in its slash: "/" and "x" give "/x", not "//x".
std::string Join(const std::string& folder, const std::string& leaf) {
    return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

} // namespace

status_t ResolvePath(const char* path, std::string* resolved) {
    if (path == nullptr || *path == '\0' || resolved == nullptr) {
        return B_BAD_VALUE;
    }
    std::string text = path;
    bool namesFolder = false;
    // Stopping at one character keeps the root: "///" shrinks to "/", never to an empty string.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
        namesFolder = true; // "x/" must be a folder: the kernel follows a link there too
    }
    if (text == "/") {
        *resolved = "/";
        return B_OK;
    }
    const auto slash = text.rfind('/');
    // "x" gives ".", "/x" gives "/", and "a/b/x" gives "a/b".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
    if (namesFolder || leaf == "." || leaf == "..") {
        // The slash stripped above goes back on, so that the lookup still demands a folder.
        return RealPath(namesFolder ? text + "/" : text, resolved);
    }
    std::string realFolder;
    if (status_t status = RealPath(folder, &realFolder); status != B_OK) {
        return status;
    }
    struct stat info {};
    // realpath also succeeds on a regular file, so for "file/x" only this check stops a leaf being
    // joined to something that is no folder.
    if (::stat(realFolder.c_str(), &info) != 0) {
        return status_from_errno(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return B_NOT_A_DIRECTORY;
    }
    *resolved = Join(realFolder, leaf);
    return B_OK;
}

// "/x" splits into "/" and "x", "/a/b" into "/a" and "b". On false both outputs are left
// untouched.
bool SplitResolved(const std::string& path, std::string* folder, std::string* leaf) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") {
        return false;
    }
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
    return true;
}

} // namespace storage_internal
