// SPDX-License-Identifier: GPL-3.0-or-later
// What a sample may be named when a user names it (qorbank rename, the window's rename): a
// name the user can see, type and give to a file again, as extract does.
#pragma once

#include <string>
#include <string_view>

namespace qorbank {

// Why name cannot be a sample's name, or empty when it can: it must be valid UTF-8, one file
// name of at most 255 bytes (not "." or "..", no '/'), neither empty nor blank, and hold no
// control character (C0, C1, DEL, the direction marks and overrides, the line and paragraph
// separators).
std::string SampleNameProblem(std::string_view name);

} // namespace qorbank
