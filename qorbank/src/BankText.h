// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan found, in words, for list, verify and repair alike.
#pragma once

#include <string>

#include "BankReader.h"

namespace qorbank {

// Where the whole part of a bank that was cut short ends, in words.
std::string LastWholePart(const bank::Layout& layout);

// One sentence on what is wrong with a bank that is not well-formed, with offsets.
std::string Diagnosis(const bank::Layout& layout);

} // namespace qorbank
