#include "Entry.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "Errors.h"
#include "Path.h"
#include "StorageDefs.h"

namespace fs = std::filesystem;

bool entry_ref::operator==(const entry_ref& other) const {
    return device == other.device && directory == other.directory && name == other.name &&
           directoryPath_ == other.directoryPath_;
}

namespace {

// Splits an absolute, normalised path into folder and leaf. The root itself has no leaf.
bool SplitPath(const std::string& path, std::string* folder, std::string* leaf) {
    const fs::path p(path);
    if (!p.has_filename()) {
        return false;
    }
    *folder = p.parent_path().string();
    *leaf = p.filename().string();
    return true;
}

std::string Normalised(const char* path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        return {};
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

status_t get_ref_for_path(const char* path, entry_ref* ref) {
    if (path == nullptr || ref == nullptr || *path == '\0') {
        return B_BAD_VALUE;
    }
    const std::string absolute = Normalised(path);
    std::string folder;
    std::string leaf;
    if (absolute.empty() || !SplitPath(absolute, &folder, &leaf)) {
        return B_BAD_VALUE;
    }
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
    const std::string path = folder == "/" ? "/" + ref->name : folder + "/" + ref->name;
    return SetTo(path.c_str(), traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse) {
    Unset();
    if (path == nullptr || *path == '\0') {
        return status_ = B_BAD_VALUE;
    }
    std::string absolute = Normalised(path);
    if (absolute.empty()) {
        return status_ = B_BAD_VALUE;
    }
    if (traverse) {
        std::error_code error;
        fs::path target = fs::canonical(absolute, error);
        if (!error) {
            absolute = target.string();
        }
    }
    std::string folder;
    std::string leaf;
    if (absolute != "/" && SplitPath(absolute, &folder, &leaf)) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) {
            return status_ = status_from_errno(errno);
        }
    }
    path_ = absolute;
    return status_ = B_OK;
}

void BEntry::Unset() {
    path_.clear();
    status_ = B_NO_INIT;
}

bool BEntry::Exists() const {
    struct stat info {};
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
    const std::string leaf = path_ == "/" ? "/" : fs::path(path_).filename().string();
    std::strncpy(buffer, leaf.c_str(), size_t(B_FILE_NAME_LENGTH) - 1);
    buffer[B_FILE_NAME_LENGTH - 1] = '\0';
    return B_OK;
}
