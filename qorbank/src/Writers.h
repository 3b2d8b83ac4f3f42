// SPDX-License-Identifier: GPL-3.0-or-later
// One writer of a bank at a time: the commands that change a bank hold its writer lock, and
// the ones that read it say when another program is writing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"

namespace qorbank {

// The tag in the name of a build's partial file: ".BANK.qorbank-partial-XXXXXX".
constexpr const char* kPartialTag = "qorbank";

// Takes the writer lock of the bank open on fd (for writing) before anything is changed. False,
// with "qorbank COMMAND: BANK is open for writing in another program" or the reason, when it
// cannot be had; where the file system keeps no locks the command goes on without.
bool LockBank(const Streams& io, std::string_view command, const std::string& bank, int fd);

// For the commands that only read: a note on the error stream when another program holds the
// writer lock of bank, or builds it anew while nothing is there yet, since what they read may
// be changing under them.
void NoteWriter(const Streams& io, std::string_view command, const std::string& bank);

// Whether bank is not there but another program is building it: a partial file of it is held
// by its writer.
bool BeingBuilt(const std::string& bank);

// A note on the error stream for each partial file beside bank that a writer of it left when
// it was killed (its writer lock is free): the next build of bank removes it.
void NoteStalePartials(const Streams& io, std::string_view command, const std::string& bank);

// The note for the partial files that a build of bank removed, given by their leaves in folder.
void NoteRemovedPartials(const Streams& io, std::string_view command, const std::string& bank,
                         const std::string& folder, const std::vector<std::string>& leaves);

// A note on the error stream when bank is the partial file of a build that was killed before
// it could remove it: the bank it was to replace was left as it was.
void NotePartial(const Streams& io, std::string_view command, const std::string& bank);

} // namespace qorbank
