// SPDX-License-Identifier: GPL-3.0-or-later
#include "Path.h"

#include <filesystem>

#include "Entry.h"
#include "Errors.h"
#include "Resolve.h"

namespace fs = std::filesystem;

// Holds one absolute path as text. The entry and ref overloads end in SetTo for a string, which
// makes the path absolute or resolves it, then hands any leaf to Append. status_ guards the text:
// Path and Leaf give null unless it is B_OK. The pointers they return lead into path_ and do not
// outlast a change to it.
BPath::BPath(const BEntry* entry) {
    SetTo(entry);
}

BPath::BPath(const entry_ref* ref) {
    SetTo(ref);
}

BPath::BPath(const char* dir, const char* leaf, bool normalize) {
    SetTo(dir, leaf, normalize);
}

status_t BPath::SetTo(const BEntry* entry) {
    Unset();
    if (entry == nullptr) {
        return status_ = B_BAD_VALUE;
    }
    // GetPath calls back into the string overload on this same object.
    return status_ = entry->GetPath(this);
}

status_t BPath::SetTo(const entry_ref* ref) {
    Unset();
    BEntry entry(ref);
    if (entry.InitCheck() != B_OK) {
        return status_ = entry.InitCheck();
    }
    return SetTo(&entry);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
    Unset();
    if (path == nullptr || *path == '\0') {
        return status_ = B_BAD_VALUE;
    }
    if (normalize) {
        // Resolved as the kernel resolves it: a ".." after a link leaves the link's target.
        if (status_t status = storage_internal::ResolvePath(path, &path_); status != B_OK) {
            return status_ = status;
        }
    } else {
        std::error_code error;
        // Only puts the current folder in front of a relative path; ".." and links stay as
        // written.
        const fs::path absolute = fs::absolute(path, error);
        if (error) {
            return status_ = B_BAD_VALUE;
        }
        path_ = absolute.string();
        // Leaf expects no slash at the end: "/boot/home//" becomes "/boot/home". The size test
        // keeps "/" whole.
        while (path_.size() > 1 && path_.back() == '/') {
            path_.pop_back();
        }
    }
    // Must come before Append, which refuses to work on an uninitialised path.
    status_ = B_OK;
    if (leaf != nullptr) {
        return Append(leaf, normalize);
    }
    return B_OK;
}

void BPath::Unset() {
    path_.clear();
    status_ = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool normalize) {
    if (status_ != B_OK) {
        return status_;
    }
    if (path == nullptr || *path == '/') {
        return B_BAD_VALUE;
    }
    if (*path == '\0') {
        return B_OK;
    }
    // Built in a copy, so path_ is unchanged if resolving fails.
    std::string joined = path_;
    if (joined != "/") {
        joined += '/';
    }
    joined += path;
    if (normalize) {
        std::string resolved;
        if (status_t status = storage_internal::ResolvePath(joined.c_str(), &resolved);
            status != B_OK) {
            return status;
        }
        joined = resolved;
    }
    path_ = joined;
    return B_OK;
}

const char* BPath::Path() const {
    return status_ == B_OK ? path_.c_str() : nullptr;
}

const char* BPath::Leaf() const {
    if (status_ != B_OK) {
        return nullptr;
    }
    const auto slash = path_.rfind('/');
    // In "/boot/home" the last slash is at 5, so the leaf starts at 6. The root is its own leaf.
    return path_.c_str() + (slash == std::string::npos || path_ == "/" ? 0 : slash + 1);
}

status_t BPath::GetParent(BPath* parent) const {
    if (parent == nullptr) {
        return B_BAD_VALUE;
    }
    if (status_ != B_OK) {
        return status_;
    }
    if (path_ == "/") {
        return B_ENTRY_NOT_FOUND;
    }
    // The parent's text is a temporary of its own, so parent may be this very object.
    return parent->SetTo(fs::path(path_).parent_path().c_str());
}
