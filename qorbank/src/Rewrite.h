// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that make a bank anew from the samples of banks (remove, rename, move, merge):
// the banks they read, the samples they name, and the new bank, written beside its target and
// put in its place only once it is complete and on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BankReader.h"
#include "BankText.h"
#include "Cli.h"
#include "UniqueFd.h"

namespace qorbank {

// A complete bank open for reading, with its samples.
struct SourceBank {
    std::string shown; // as the user named it
    UniqueFd fd;
    bank::Layout layout;
};

// Opens the bank at path (shown as the user named it) and scans it. A bank that is not
// complete is refused with what is wrong and a pointer to qorbank repair. kExitOk, or the exit
// status after the reason was reported.
int OpenSource(const Streams& io, std::string_view command, const std::string& path,
               const std::string& shown, SourceBank& source);

// The sample that operand names in source, as ChooseSample finds it ("#2" a position, "=2" a
// name). False, with the reason reported, when it names none or is ambiguous.
bool FindSample(const Streams& io, std::string_view command, const SourceBank& source,
                const std::string& operand, std::size_t& index);

// One sample of the new bank: a sample of a source, under a new name or its own.
struct Part {
    const SourceBank* source = nullptr;
    const bank::Sample* sample = nullptr;
    std::optional<std::string> name; // the new name, or none to keep its records as they are
};

struct RewriteTarget {
    std::string shown;     // as the user named it
    bool mustExist = true; // remove, rename, move: the bank that is changed
    bool force = false;    // merge: an existing file is replaced only when asked
};

// Plans the new bank once its target is held against other writers: resolved is the target's
// path as the kernel resolves it. Fills parts, or reports the reason and answers the exit
// status; kExitOk to go on.
using Planner = std::function<int(const std::string& resolved, std::vector<Part>& parts)>;

// Checks the target, takes its writer lock, plans, writes the new bank into a partial file
// beside the target, gives it the bank's file type and puts it in the target's place, flushed.
// Interrupted, or failing at any point, it leaves the target as it was and no partial file
// (after SIGKILL a partial file may remain, named as one). kExitOk once the new bank is in
// place; else the reason was reported.
int Rewrite(const Streams& io, std::string_view command, const RewriteTarget& target,
            const Planner& plan);

// "1 sample", "3 samples".
std::string CountOf(std::size_t count);

} // namespace qorbank
