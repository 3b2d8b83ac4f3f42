// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as the kernel resolves them.
#pragma once

#include <string>

#include "SupportDefs.h"

namespace storage_internal {

// The absolute path of the entry that path names when the kernel looks it up: the folders on
// the way are resolved through the file system (a symbolic link is followed before the ".."
// after it is applied, so "link/../x" is x beside the link's target, not beside the link).
// The leaf is kept as named, so that a link there stays a link and a leaf that does not exist
// yet can be named; a leaf of "." or "..", or a path ending in '/', names a folder and is
// resolved whole. The folder must exist.
status_t ResolvePath(const char* path, std::string* resolved);

// Splits an absolute, resolved path into its folder and leaf; false for the root, which has no
// leaf.
bool SplitResolved(const std::string& path, std::string* folder, std::string* leaf);

} // namespace storage_internal
