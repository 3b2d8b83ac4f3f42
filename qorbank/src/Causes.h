// SPDX-License-Identifier: GPL-3.0-or-later
// The true cause of a failure to open or make a bank, where the system's own message names
// the wrong one: a link that leads nowhere, or a folder that takes no new file.
#pragma once

#include <string>

namespace qorbank {

// For a path that is a symbolic link which cannot be followed: "is a symbolic link to "x",
// which does not exist", or one that leads round in a loop. Empty for anything else.
std::string LinkProblem(const std::string& path);

// The reason path cannot be read or written as a bank: LinkProblem's when it has one, else
// error as the system gave it.
std::string Refined(const std::string& path, const std::string& error);

// For a bank that is written beside path and renamed into its place: when the folder holding
// path takes no new file from this user, "the folder "F" does not let new files be made in
// it: Permission denied". Empty when the folder is not the cause.
std::string FolderProblem(const std::string& path);

} // namespace qorbank
