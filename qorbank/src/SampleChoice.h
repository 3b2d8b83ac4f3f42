// SPDX-License-Identifier: GPL-3.0-or-later
// Which sample of a bank a SAMPLE argument names, for every command that takes one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BankReader.h"

namespace qorbank {

// The sample of samples that operand names: "#N" is the Nth (from 1, as list numbers them)
// and "=NAME" the one named NAME exactly; a bare number from 1 to the count is that sample,
// and anything else, or a number past the count, a sample's exact name, which must be one
// sample's only. A bare number that is a position and also the name of another sample is
// ambiguous. False, with the reason in reason, when it names none or is ambiguous.
bool ChooseSample(const std::vector<bank::Sample>& samples, const std::string& operand,
                  std::size_t& index, std::string& reason);

} // namespace qorbank
