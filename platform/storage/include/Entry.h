// SPDX-License-Identifier: GPL-3.0-or-later
// File references and entries.
#pragma once

#include <string>

#include "StorageDefs.h"
#include "SupportDefs.h"

class BPath;

// A reference to an entry: the device and folder it lives in and its leaf name. The entry
// itself need not exist; the folder must. A plain value, freely copied.
struct entry_ref {
    dev_t device = -1;
    ino_t directory = 0;
    std::string name; // leaf name, as the file system spells it

    bool operator==(const entry_ref& other) const;

    // The absolute path of the folder, kept because Linux cannot look a folder up by inode.
    // Set by get_ref_for_path and BEntry; read by the storage kit.
    const std::string& directory_path() const { return directoryPath_; }

private:
    friend status_t get_ref_for_path(const char* path, entry_ref* ref);
    friend class BEntry;
    std::string directoryPath_;
};

// Fills ref for path as the kernel resolves it: the folders on the way through the file system
// (links followed, then ".."), the leaf as named; the leaf need not exist. The root is the
// entry "." of itself.
status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry {
public:
    BEntry() = default;
    // The path is resolved as get_ref_for_path resolves it; traverse follows a symbolic link at
    // the leaf as well.
    explicit BEntry(const entry_ref* ref, bool traverse = false);
    explicit BEntry(const char* path, bool traverse = false);

    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const char* path, bool traverse = false);
    void Unset();
    status_t InitCheck() const { return status_; }

    bool Exists() const;
    bool IsFile() const; // a regular file (after traversal when asked for)
    bool IsDirectory() const;
    bool IsSymLink() const;

    status_t GetRef(entry_ref* ref) const;
    status_t GetPath(BPath* path) const;
    status_t GetName(char* buffer) const; // buffer of B_FILE_NAME_LENGTH bytes
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    status_t status_ = B_NO_INIT;
};
