// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan found, in words, for list, verify and repair alike.
#pragma once

#include <cstdint>
#include <string>

#include "BankReader.h"

namespace qorbank {

// "sample 2 "snare.wav"", for messages.
std::string Describe(const bank::Sample& sample);

// Where the whole part of a bank that was cut short ends, in words.
std::string LastWholePart(const bank::Layout& layout);

// One sentence on what is wrong with a bank that is not well-formed, with offsets.
std::string Diagnosis(const bank::Layout& layout);

// For a bank that was cut short, open on fd: what is missing, in words and without offsets
// ("the bank ends inside sample 7 "snare.wav" ..."), and that repair brings back the whole
// samples.
std::string CutShortInWords(const bank::Layout& layout, int fd, const std::string& shown);

// The tag of the record at offset, when the file holds one there.
bool TagAt(int fd, std::uint64_t offset, std::int64_t& tag);

} // namespace qorbank
