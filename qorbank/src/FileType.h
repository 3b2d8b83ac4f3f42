// SPDX-License-Identifier: GPL-3.0-or-later
// The file type a completed bank carries, read and set through the storage kit.
#pragma once

#include <string>

namespace qorbank {

// The file's type, or empty when it has none or cannot be read.
std::string FileTypeOf(const std::string& path);

// Gives path the bank file type; empty on success, else the reason.
std::string GiveBankType(const std::string& path);

} // namespace qorbank
