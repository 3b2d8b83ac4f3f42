// SPDX-License-Identifier: GPL-3.0-or-later
#include "Entry.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "Errors.h"
#include "Path.h"
#include "Resolve.h"
#include "StorageDefs.h"

namespace fs = std::filesystem;

// Turns paths into entry_refs and back. get_ref_for_path resolves a path, splits off the leaf and
// records the folder by device, inode and path text; equality compares all of these, so refs
// reaching one folder by different path texts differ. BEntry keeps a single resolved path, and its
// Exists and Is... queries ask the file system afresh, so a valid BEntry may name something that
// is not there.
bool entry_ref::operator==(const entry_ref& other) const {
    return device == other.device && directory == other.directory && name == other.name &&
           directoryPath_ == other.directoryPath_;
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
    if (path == nullptr || ref == nullptr || *path == '\0') {
        return B_BAD_VALUE;
    }
    std::string resolved;
    if (status_t status = storage_internal::ResolvePath(path, &resolved); status != B_OK) {
        return status;
    }
    std::string folder;
    std::string leaf;
    if (!storage_internal::SplitResolved(resolved, &folder, &leaf)) {
        // The root has no folder above it: it is the entry "." of itself.
        folder = "/";
        leaf = ".";
    }
    // The limit counts the terminating null: a leaf of 255 bytes passes, one of 256 is refused.
    if (leaf.size() >= size_t(B_FILE_NAME_LENGTH)) {
        return B_NAME_TOO_LONG;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return status_from_errno(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return B_NOT_A_DIRECTORY;
    }
    // Filled in only after the last check, so a failed call leaves the caller's ref as it was.
    ref->device = info.st_dev;
    ref->directory = info.st_ino;
    ref->name = leaf;
    ref->directoryPath_ = folder;
    return B_OK;
}

BEntry::BEntry(const entry_ref* ref, bool traverse) {
    SetTo(ref, traverse);
}

BEntry::BEntry(const char* path, bool traverse) {
    SetTo(path, traverse);
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
    Unset();
    if (ref == nullptr || ref->name.empty() || ref->directory_path().empty()) {
        return status_ = B_BAD_VALUE;
    }
    const std::string& folder = ref->directory_path();
    // The root already ends in a slash: "/" and "boot" give "/boot", while "/boot" and "home" need
    // one between them.
    const std::string path = folder == "/" ? "/" + ref->name : folder + "/" + ref->name;
    return SetTo(path.c_str(), traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse) {
    Unset();
    if (path == nullptr || *path == '\0') {
        return status_ = B_BAD_VALUE;
    }
    std::string resolved;
    if (status_t status = storage_internal::ResolvePath(path, &resolved); status != B_OK) {
        return status_ = status;
    }
    if (traverse) {
        // A link at the leaf is followed as far as it leads; a dangling one stays itself.
        std::error_code error;
        fs::path target = fs::canonical(resolved, error);
        // An error here is not a failure of SetTo: a leaf that does not exist yet also keeps its
        // resolved path.
        if (!error) {
            resolved = target.string();
        }
    }
    path_ = resolved;
    return status_ = B_OK;
}

void BEntry::Unset() {
    path_.clear();
    status_ = B_NO_INIT;
}

bool BEntry::Exists() const {
    struct stat info {};
    // lstat looks at the link itself, so a dangling link exists, and IsFile and IsDirectory are
    // false for a link that was not traversed.
    return status_ == B_OK && lstat(path_.c_str(), &info) == 0;
}

bool BEntry::IsFile() const {
    struct stat info {};
    return status_ == B_OK && lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool BEntry::IsDirectory() const {
    struct stat info {};
    return status_ == B_OK && lstat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BEntry::IsSymLink() const {
    struct stat info {};
    return status_ == B_OK && lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

status_t BEntry::GetRef(entry_ref* ref) const {
    if (status_ != B_OK) {
        return status_;
    }
    return get_ref_for_path(path_.c_str(), ref);
}

status_t BEntry::GetPath(BPath* path) const {
    if (path == nullptr) {
        return B_BAD_VALUE;
    }
    if (status_ != B_OK) {
        return status_;
    }
    return path->SetTo(path_.c_str());
}

status_t BEntry::GetName(char* buffer) const {
    if (buffer == nullptr) {
        return B_BAD_VALUE;
    }
    if (status_ != B_OK) {
        return status_;
    }
    // filename() of "/" is empty, so the root is given its own name.
    const std::string leaf = path_ == "/" ? "/" : fs::path(path_).filename().string();
    // The buffer must hold B_FILE_NAME_LENGTH bytes, because strncpy pads a short name with nulls.
    // It adds none to a name that fills the space, hence the explicit one below.
    std::strncpy(buffer, leaf.c_str(), size_t(B_FILE_NAME_LENGTH) - 1);
    buffer[B_FILE_NAME_LENGTH - 1] = '\0';
    return B_OK;
}
