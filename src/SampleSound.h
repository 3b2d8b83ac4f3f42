// SPDX-License-Identifier: GPL-3.0-or-later
// A sample's sound read from its bank, for listening to it.
#pragma once

#include <string>
#include <vector>

#include <Entry.h>
#include <SupportDefs.h>

#include "BankReader.h"

// Reads the sound of sample (as the bank reader found it) from bank, opened read-only for this
// read alone, into samples: left, right, ... in the host's order (the bank
// stores them little-endian). B_OK, or the failure with the reason in words.
status_t ReadSampleSound(const entry_ref& bank, const bank::Sample& sample,
                         std::vector<int16>& samples, std::string& reason);
