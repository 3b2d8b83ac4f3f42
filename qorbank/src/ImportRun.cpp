// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportRun.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <Errors.h>

#include "Import.h"
#include "Progress.h"
#include "Text.h"

namespace qorbank {

namespace {

// Results of AddSample that say the bank, not the file, could not take the sample. An I/O
// error may also come from reading the file; counted here, it costs a rebuild, never a bank.
bool BankCouldNotTakeIt(status_t result) {
    static const status_t kBankSide[] = {B_DEVICE_FULL, B_FILE_TOO_LARGE, B_IO_ERROR,
                                         B_READ_ONLY_DEVICE, status_from_errno(EDQUOT)};
    return std::find(std::begin(kBankSide), std::end(kBankSide), result) != std::end(kBankSide);
}

} // namespace

BuildOutcome ImportAll(const Streams& io, const std::vector<Input>& inputs, bool quiet,
                       ImportTally& tally, const ImportRunner& run, const AddedNote& added) {
    // Progress is given the descriptor rather than the stream, so what io.err still holds has to
    // go out before it draws.
    io.err.flush();
    // Quiet, no bar is drawn: nothing is said of a build that goes well.
    std::vector<std::uint64_t> sizes;
    for (const Input& input : inputs) {
        struct stat info {};
        const bool regular = ::stat(input.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        // An input that is missing or no regular file counts as 0 instead of being passed over,
        // which keeps sizes in step with the index that begin receives.
        sizes.push_back(regular ? std::uint64_t(info.st_size) : 0);
    }
    Progress progress(STDERR_FILENO, quiet ? std::vector<std::uint64_t>() : std::move(sizes));
    progress.TakeOutput(quiet);
    BuildEvents events;
    events.begin = [&](std::size_t index, const Input& input) {
        progress.Begin(index, input.path);
        // An input refused beforehand is counted here, when its turn comes. A done call with a
        // failure for the same input would count it a second time.
        if (!input.refusal.empty()) {
            progress.Line("refused " + Printable(input.path) + ": " + input.refusal);
            tally.refused++;
            tally.unreachable += input.unreachable ? 1 : 0;
        }
    };
    events.done = [&](std::size_t, const Input& input, status_t result, const std::string& reason) {
        if (result == B_OK) {
            if (!quiet) {
                progress.Line("added " + Printable(input.path));
            }
            if (added && !quiet) {
                added(progress, input);
            }
        } else if (input.insideFolder && HoldsNoSound(reason)) {
            tally.leftOut.push_back(
                Printable(std::filesystem::path(input.path).filename().string()));
        } else {
            progress.Line("refused " + Printable(input.path) + ": " + reason);
            tally.refused++;
            tally.unreachable += input.unreachable ? 1 : 0;
            // B_OK stands for "none yet", so the first failure on the bank's side is kept and
            // later ones do not replace it.
            if (tally.writeFailure == B_OK && BankCouldNotTakeIt(result)) {
                tally.writeFailure = result;
            }
        }
    };
    // The events refer to progress, tally and the parameters by reference, so run must make its
    // calls before it returns and must not keep them.
    const BuildOutcome outcome = run(events);
    if (!tally.leftOut.empty() && !quiet) {
        progress.Line(LeftOutLine(tally.leftOut));
    }
    progress.Finish();
    tally.outputError = progress.OutputError();
    return outcome;
}

AddedNote WarnOfSameNames(const std::vector<std::string>& held) {
    // Where each name is first found, from 1.
    auto first = std::make_shared<std::map<std::string, std::uint64_t, std::less<>>>();
    for (std::size_t i = 0; i < held.size(); ++i) {
        first->emplace(held[i], i + 1);
    }
    // Counts on from the samples held: with three of them, the first input added is sample 4.
    // ImportAll calls the note only for inputs that went in, so refused ones do not move the
    // number. The map and the count are shared because a std::function can be copied, and its
    // copies must go on from the same state.
    auto position = std::make_shared<std::uint64_t>(held.size());
    return [first, position](Progress& progress, const Input& input) {
        ++*position;
        const std::string name = std::filesystem::path(input.path).filename().string();
        // emplace leaves an existing entry alone, so a third "kick.wav" is again reported against
        // the first, not the second.
        if (const auto [found, isNew] = first->emplace(name, *position); !isNew) {
            progress.Line("warning: sample " + std::to_string(*position) + " \"" + Printable(name) +
                          "\" has the same name as sample " + std::to_string(found->second));
        }
    };
}

int Summarise(const Streams& io, std::string_view command, const std::string& bank,
              std::size_t added, std::size_t inputs, const ImportTally& tally, bool quiet,
              std::string_view after) {
    if (quiet && tally.refused == 0 && tally.outputError.empty()) {
        return kExitOk;
    }
    // inputs has to be the full number given to ImportAll, left-out files included, or the
    // subtraction could wrap. With 5 inputs, 1 left out, 3 added and 1 refused, the line reads "3
    // of 4 files added, 1 refused" and the status is 1.
    const std::size_t tried = inputs - tally.leftOut.size();
    io.err << Printable(bank) << ": " << added << " of " << tried
           << (tried == 1 ? " file" : " files") << " added";
    if (tally.refused > 0) {
        io.err << ", " << tally.refused << " refused";
    }
    io.err << after << "\n";
    // The bank is whole and in place; whoever reads the trace lines must still not take a part
    // of them for all of them.
    if (!tally.outputError.empty()) {
        ReportError(io, command, "standard output", tally.outputError);
        return kExitFailure;
    }
    // Asked before the plain refusals, because an unreachable input is counted in refused as well
    // and would otherwise give 1.
    if (tally.unreachable > 0) {
        return kExitFailure;
    }
    return tally.refused == 0 ? kExitOk : kExitProblem;
}

} // namespace qorbank
