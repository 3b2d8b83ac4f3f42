// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank add: more samples at the end of a complete bank, in its own place, made by the
// application's own window as a drop onto it would make them.
#include <cstdlib>
#include <map>
#include <unistd.h>

#include <Errors.h>
#include <WriterLock.h>

#include "BankReader.h"
#include "BankTarget.h"
#include "BankText.h"
#include "BuildDriver.h"
#include "Cli.h"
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
in natural order, as for build. The samples already in BANK are not rewritten: its end record
gives way to the new samples and a new end record. The trace lines, the lines per file and
the progress bar are those of build. A name that BANK already holds is added all the same,
with a warning that names both positions.

A damaged bank, or one without its end record, is refused and left as it is (qorbank repair
mends what can be mended). While it runs, other programs are refused as writers of BANK.
Interrupted by a signal, add completes BANK with the samples added so far. If it dies in the
middle, BANK lacks its end record: qorbank repair completes it with every earlier sample and
every new one that was written whole.

Exit status: 0 when every file was added, 1 when any was refused or BANK is damaged, 2 for a
usage error or a bank that could not be opened or completed.
)";

// Where the names of a bank are first found, from 1.
using FirstPositions = std::map<std::string, std::uint64_t, std::less<>>;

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
    if (bool locked = false;
        is_locked_for_writing(target.Path().c_str(), &locked) == B_OK && locked) {
        io.err << "qorbank add: " << Printable(shown)
               << " is open for writing in another program\n";
        return kExitFailure;
    }
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(target.Path(), layout, error)) {
        ReportError(io, "add", shown, error);
        return kExitFailure;
    }
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, "add", shown,
                    Diagnosis(layout) + "; only a complete bank is added to, so it was left as "
                                        "it was (qorbank repair mends what can be mended)");
        return kExitProblem;
    }
    FirstPositions names;
    for (const bank::Sample& sample : layout.samples) {
        names.emplace(sample.name, sample.index);
    }
    const std::uint64_t held = layout.samples.size();

    const std::vector<std::string> operands(parsed.operands.begin() + 1, parsed.operands.end());
    const std::vector<Input> inputs = ExpandInputs(operands, target.Path());
    if (const Input* self = target.FindSelf(inputs)) {
        ReportError(io, "add", shown,
                    "is also an input (" + Printable(self->path) +
                        "): a bank cannot be added to itself");
        return kExitFailure;
    }

    // As for build: a window with no display of its own, and none of Qt's notes about that.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_LOGGING_RULES", "default.debug=false;default.info=false;default.warning=false", 0);

    // Interrupted, the window completes the bank with what it holds, as closing it does.
    InterruptionGuard interruption([] { CompleteRunningBank(); });

    io.err.flush();
    Progress progress(STDERR_FILENO, inputs.size());
    std::size_t refused = 0;
    std::uint64_t position = held;
    BuildEvents events;
    events.begin = [&](std::size_t index, const Input& input) {
        progress.Begin(index, input.path);
        if (!input.refusal.empty()) {
            progress.Line("refused " + Printable(input.path) + ": " + input.refusal);
            refused++;
        }
    };
    events.done = [&](std::size_t, const Input& input, status_t result, const std::string& reason) {
        if (result != B_OK) {
            progress.Line("refused " + Printable(input.path) + ": " + reason);
            refused++;
            return;
        }
        progress.Line("added " + Printable(input.path));
        ++position;
        const std::string name = std::filesystem::path(input.path).filename().string();
        if (const auto [first, isNew] = names.emplace(name, position); !isNew) {
            progress.Line("warning: sample " + std::to_string(position) + " \"" + Printable(name) +
                          "\" has the same name as sample " + std::to_string(first->second));
        }
    };
    const BuildOutcome outcome = RunAdd(target.Path(), inputs, events);
    progress.Finish();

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
    bank::Layout after;
    std::string problem;
    if (outcome.closeStatus != B_OK) {
        problem = "it could not be completed and flushed: " + status_text(outcome.closeStatus) +
                  " (qorbank verify tells what it holds)";
    } else if (!bank::ReadBank(target.Path(), after, problem)) {
        problem = "cannot read it back: " + problem;
    } else if (after.verdict != bank::Verdict::WellFormed || after.trailingBytes > 0) {
        problem = "it could not be completed: " + Diagnosis(after) +
                  " (qorbank repair completes it with its whole samples)";
    } else if (after.samples.size() != held + outcome.added) {
        problem = "it holds " + std::to_string(after.samples.size()) + " samples, but " +
                  std::to_string(held) + " were there and " + std::to_string(outcome.added) +
                  " were added";
    }
    if (!problem.empty()) {
        ReportError(io, "add", shown, problem);
        return kExitFailure;
    }
    io.err << Printable(shown) << ": " << outcome.added << " of " << inputs.size()
           << (inputs.size() == 1 ? " file" : " files") << " added";
    if (refused > 0) {
        io.err << ", " << refused << " refused";
    }
    io.err << "; it holds " << after.samples.size()
           << (after.samples.size() == 1 ? " sample" : " samples") << "\n";
    return refused == 0 ? kExitOk : kExitProblem;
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
    .options = {},
    .run = RunAddCommand,
};

} // namespace qorbank
