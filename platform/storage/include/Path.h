// SPDX-License-Identifier: GPL-3.0-or-later
// Absolute paths.
#pragma once

#include <string>

#include "SupportDefs.h"

class BEntry;
struct entry_ref;

class BPath {
public:
    BPath() = default;
    explicit BPath(const BEntry* entry);
    explicit BPath(const entry_ref* ref);
    // With normalize the path is resolved through the file system, as the kernel resolves it
    // (its folder must exist, its leaf need not); without, it is only made absolute.
    BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);

    status_t SetTo(const BEntry* entry);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    void Unset();
    status_t InitCheck() const { return status_; }

    // Adds path as the last components, resolved as in SetTo with normalize; with normalize
    // false it is taken as given. It must be relative.
    status_t Append(const char* path, bool normalize = false);

    const char* Path() const; // null while not initialised
    const char* Leaf() const; // null while not initialised
    status_t GetParent(BPath* parent) const;

private:
    std::string path_;
    status_t status_ = B_NO_INIT;
};
