// SPDX-License-Identifier: GPL-3.0-or-later
// What build and add share: every input taken through the window, one line per input on
// standard error below the progress bar, and the last line with the exit status.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <SupportDefs.h>

#include "BuildDriver.h"
#include "Cli.h"
#include "Inputs.h"

namespace qorbank {

class Progress;

// What the import of every input came to, beside the window's own outcome.
struct ImportTally {
    std::size_t refused = 0;      // inputs that did not go in
    std::size_t unreachable = 0;  // of the refused, those that could not even be read
    status_t writeFailure = B_OK; // the first refusal that was the bank's, not the file's
    std::string outputError;      // why the trace lines did not all reach standard output
    // Files found inside folders that hold no sound, left out rather than refused, as shown.
    std::vector<std::string> leftOut;
};

// Runs run (RunBuild or RunAdd, with its bank) with events that print a line per input, added
// or refused with the reason; quiet leaves the window's trace lines, the progress bar and every
// line but the refusals out. added, when given, is called after the line of each input that
// went in, for lines of the command's own (never when quiet).
using ImportRunner = std::function<BuildOutcome(const BuildEvents&)>;
using AddedNote = std::function<void(Progress&, const Input&)>;
BuildOutcome ImportAll(const Streams& io, const std::vector<Input>& inputs, bool quiet,
                       ImportTally& tally, const ImportRunner& run, const AddedNote& added = {});

// A note for ImportAll that warns, for each input that went in under a name the bank holds
// already, "warning: sample 5 "kick.wav" has the same name as sample 2". held are the names of
// the samples the bank holds before the first input, in order.
AddedNote WarnOfSameNames(const std::vector<std::string>& held);

// The last line, "BANK: 3 of 4 files added, 1 refused" (files left out do not count) and then
// after, on standard error
// (with quiet, only when something was refused or failed), and the exit status. As grep and ls do:
// an input that is not there is trouble with the command (2), which outweighs a file that was there
// but holds no sound a bank can take (1).
int Summarise(const Streams& io, std::string_view command, const std::string& bank,
              std::size_t added, std::size_t inputs, const ImportTally& tally, bool quiet,
              std::string_view after = {});

} // namespace qorbank
