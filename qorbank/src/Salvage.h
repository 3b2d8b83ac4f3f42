// SPDX-License-Identifier: GPL-3.0-or-later
// repair --salvage: the samples of a damaged bank that can still be read whole, in a new bank.
#pragma once

#include <string>

#include "Cli.h"

namespace qorbank {

// Reads the bank at path and writes every whole sample into a new bank at out, which must not
// exist; tells what was lost. Answers the exit status.
int Salvage(const std::string& path, const std::string& out, const Streams& io);

} // namespace qorbank
