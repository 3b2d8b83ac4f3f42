// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank add: more samples at the end of a complete bank, in its own place, made by the
// application's own window as a drop onto it would make them.

#include <Errors.h>
#include <WriterLock.h>

#include "BankReader.h"
#include "BankTarget.h"
#include "BankText.h"
#include "BuildDriver.h"
#include "Cli.h"
#include "ImportRun.h"
#include "Inputs.h"
#include "Interruption.h"
#include "Progress.h"
#include "Text.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Adds audio files to BANK, a complete bank, after its last sample, as the Kadrimo window does
when the files are dropped onto it: each file is decoded to 16-bit stereo at 44,100 Hz and
added under its file name, in the order given; a FOLDER stands for the regular files below it
in natural order, its hidden ones skipped and those that hold no sound left out, as for
build. The samples already in BANK are not rewritten: its end record
gives way to the new samples and a new end record. The trace lines, the lines per file and
the progress bar are those of build, and --quiet says nothing unless something was refused
or failed, as there. A name that BANK already holds, or that an earlier input had, is added
all the same, with a warning that names both positions.

A damaged bank, or one without its end record, is refused and left as it is (qorbank repair
mends what can be mended). While it runs, other programs are refused as writers of BANK.
Interrupted by a signal, add completes BANK with the samples added so far. If it dies in the
middle, BANK lacks its end record: qorbank repair completes it with every earlier sample and
every new one that was written whole.

Exit status: 0 when every file was added, 1 when any was refused or BANK is damaged, 2 for a
usage error, a bank that could not be opened or completed, a file the bank could not take (a
full disk; the bank is complete with the others), a FILE or FOLDER that could not be read, or
trace lines that could not be written.
)";

// Whether the bank at path, complete and flushed, holds the held samples and the added ones
// after them: why not, or nothing. holds gets its count.
std::string CheckAdded(const std::string& path, std::uint64_t held, std::uint64_t added,
                       std::uint64_t& holds) {
    bank::Layout after;
    std::string problem;
    if (!bank::ReadBank(path, after, problem, [](const bank::Sample&) {})) {
        return "cannot read it back: " + problem;
    }
    if (after.verdict != bank::Verdict::WellFormed || after.trailingBytes > 0) {
        return "it could not be completed: " + Diagnosis(after) +
               " (qorbank repair completes it with its whole samples)";
    }
    holds = after.count;
    if (after.count != held + added) {
        return "it holds " + std::to_string(after.count) + " samples, but " + std::to_string(held) +
               " were there and " + std::to_string(added) + " were added";
    }
    return {};
}

int RunAddCommand(const Arguments& parsed, const Streams& io) {
    const std::string shown = parsed.operands[0];
    BankTarget target;
    // Resolved as the kernel resolves it; the check of a build with --force refuses a folder
    // or a special file and changes nothing.
    if (const std::string problem = target.Check(shown, true); !problem.empty()) {
        ReportError(io, "add", shown, problem);
        return kExitFailure;
    }
    if (!target.Existed()) {
        ReportError(io, "add", shown, "No such file or directory (qorbank build creates a bank)");
        return kExitFailure;
    }
    // A bank being written reads as cut short: say what keeps it so instead.
    const auto busy = [&] {
        bool locked = false;
        if (is_locked_for_writing(target.Path().c_str(), &locked) != B_OK || !locked) {
            return false;
        }
        io.err << "qorbank add: " << Printable(shown)
               << " is open for writing in another program\n";
        return true;
    };
    if (busy()) {
        return kExitFailure;
    }
    // A first look, for the reason when it is no complete bank; what it holds is taken again
    // under its writer lock, where no other writer can change it. A writer that began after
    // the question above is what makes the look fail, if it fails: asked again, it says so.
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(target.Path(), layout, error, [](const bank::Sample&) {})) {
        if (busy()) {
            return kExitFailure;
        }
        ReportError(io, "add", shown, error);
        return kExitFailure;
    }
    if ((layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) && busy()) {
        return kExitFailure;
    }
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, "add", shown,
                    Diagnosis(layout) + "; only a complete bank is added to, so it was left as "
                                        "it was (qorbank repair mends what can be mended)");
        return kExitProblem;
    }
    const std::vector<std::string> operands(parsed.operands.begin() + 1, parsed.operands.end());
    const std::vector<Input> inputs = ExpandInputs(operands, target.Path());
    if (const Input* self = target.FindSelf(inputs)) {
        ReportError(io, "add", shown,
                    "is also an input (" + Printable(self->path) +
                        "): a bank cannot be added to itself");
        return kExitFailure;
    }

    // Interrupted, the window completes the bank with what it holds, as closing it does.
    // From here on no other thread may exist before the guard's own.
    InterruptionGuard interruption([] {
        CompleteRunningBank();
        return true;
    });

    // Under the lock: the samples held, then each one added, then the check of the whole.
    std::vector<std::string> names;
    std::uint64_t held = 0;
    std::uint64_t addedHere = 0;
    std::string problem;
    std::uint64_t holds = 0;
    bool checked = false;
    AddWatch watch;
    watch.held = [&](const bank::Sample& sample) {
        names.push_back(sample.name);
        held = sample.index;
    };
    watch.completed = [&] {
        checked = true;
        problem = CheckAdded(target.Path(), held, addedHere, holds);
    };

    ImportTally tally;
    const bool quiet = parsed.Has("--quiet");
    // Made at the first file added, from the names found under the lock.
    AddedNote warnOfSameNames;
    const auto added = [&](Progress& progress, const Input& input) {
        if (!warnOfSameNames) {
            warnOfSameNames = WarnOfSameNames(names);
        }
        warnOfSameNames(progress, input);
    };
    const auto run = [&](const BuildEvents& events) {
        BuildEvents counted = events;
        counted.done = [&](std::size_t index, const Input& input, status_t result,
                           const std::string& reason) {
            addedHere += result == B_OK ? 1 : 0;
            events.done(index, input, result, reason);
        };
        return RunAdd(target.Path(), inputs, counted, watch);
    };
    const BuildOutcome outcome = ImportAll(io, inputs, quiet, tally, run, added);

    if (!outcome.bankCreated) {
        if (outcome.status == B_BUSY) {
            io.err << "qorbank add: " << Printable(shown)
                   << " is open for writing in another program\n";
            return kExitFailure;
        }
        if (outcome.status == B_BAD_DATA) { // changed since it was first read
            ReportError(io, "add", shown, Diagnosis(outcome.found) + "; it was left as it was");
            return kExitProblem;
        }
        ReportError(io, "add", shown, outcome.failure);
        return kExitFailure;
    }
    // The window reports no failure of its own: the bank on disk tells whether it is whole.
    if (outcome.closeStatus != B_OK) {
        problem = "it could not be completed and flushed: " + status_text(outcome.closeStatus) +
                  " (qorbank verify tells what it holds)";
    } else if (!checked) {
        problem = "it could not be checked once complete (qorbank verify tells what it holds)";
    }
    if (!problem.empty()) {
        ReportError(io, "add", shown, problem);
        return kExitFailure;
    }
    const std::uint64_t count = holds;
    const int status =
        Summarise(io, "add", shown, outcome.added, inputs.size(), tally, quiet,
                  "; it holds " + std::to_string(count) + (count == 1 ? " sample" : " samples"));
    if (tally.writeFailure != B_OK) {
        // A file refused for the bank's sake (a full disk) was taken back whole: the bank is
        // complete without it, but the command did not do what it was asked.
        ReportError(io, "add", shown,
                    "not every file could be written: " + status_text(tally.writeFailure) +
                        "; the bank is complete with the others");
        return kExitFailure;
    }
    return status;
}

} // namespace

const Command kAddCommand{
    .name = "add",
    .operands = "BANK FILE|FOLDER...",
    .fewest = 2,
    .most = SIZE_MAX,
    .operandError = "expects a BANK and at least one FILE or FOLDER",
    .summary = "adds audio files at the end of BANK, in its place",
    .description = kDescription,
    .options = {Flag("--quiet", 'q',
                     "nothing on standard output or standard error unless a file was\nrefused "
                     "or something failed")},
    .run = RunAddCommand,
};

} // namespace qorbank
