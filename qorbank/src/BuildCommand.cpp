// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build: a bank from audio files, made by the application's own window.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

#include <Errors.h>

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
Creates BANK from audio files, as the Kadrimo window does when the files are dropped onto it:
each file is decoded to 16-bit stereo at 44,100 Hz and added under its file name, in the order
given. A FOLDER stands for the regular files inside it, at any depth, in natural order as
`ls -v` sorts names (kick2 before kick10), each folder's files where its name falls. The
window's trace lines go to standard output; standard error gets one line per file, added or
refused with the reason, and a progress bar when it is a terminal.

An existing file at BANK, bank or not, is replaced only with --force, and never by a bank
built from itself. The bank is written into a partial file beside BANK (.BANK.qorbank-partial-
and six letters) that takes BANK's place once the bank is complete and on disk: interrupted, the
build removes it and leaves BANK as it was. While it runs, other programs are refused as writers
of BANK, and readers are told that it is being written.

Exit status: 0 when every file was added, 1 when any was refused (the bank holds the others and
is complete), 2 for a usage error, a bank that could not be created, a FILE or FOLDER that
could not be read, or trace lines that could not be written (in these last two cases the bank
holds the others and is complete). A FOLDER that holds no regular file is refused.
)";

// Results of AddSample that say the bank, not the file, could not take the sample: a bank
// missing a file for such a reason is no finished bank, and replaces nothing. An I/O error may
// also come from reading the file; counted here, it costs a rebuild, never a bank.
bool BankCouldNotTakeIt(status_t result) {
    static const status_t kBankSide[] = {B_DEVICE_FULL, B_FILE_TOO_LARGE, B_IO_ERROR,
                                         B_READ_ONLY_DEVICE, status_from_errno(EDQUOT)};
    return std::find(std::begin(kBankSide), std::end(kBankSide), result) != std::end(kBankSide);
}

// BANK is refused before anything is written: the reason, on one line, and the exit status.
int Refuse(const Streams& io, const std::string& bank, const std::string& reason) {
    ReportError(io, "build", bank, reason);
    return kExitFailure;
}

// What the import of every input came to, beside the window's own outcome.
struct ImportTally {
    std::size_t refused = 0;      // inputs that did not go in
    std::size_t unreachable = 0;  // of the refused, those that could not even be read
    status_t writeFailure = B_OK; // the first refusal that was the bank's, not the file's
    std::string outputError;      // why the trace lines did not all reach standard output
};

// Takes every input through the window into the partial bank, one line per input on standard
// error below the progress bar; quiet leaves the window's trace lines out.
BuildOutcome ImportAll(const Streams& io, const BankTarget& target,
                       const std::vector<Input>& inputs, bool quiet, ImportTally& tally) {
    io.err.flush();
    Progress progress(STDERR_FILENO, inputs.size());
    progress.TakeOutput(quiet);
    BuildEvents events;
    events.begin = [&](std::size_t index, const Input& input) {
        progress.Begin(index, input.path);
        if (!input.refusal.empty()) {
            progress.Line("refused " + Printable(input.path) + ": " + input.refusal);
            tally.refused++;
            tally.unreachable += input.unreachable ? 1 : 0;
        }
    };
    events.done = [&](std::size_t, const Input& input, status_t result, const std::string& reason) {
        if (result == B_OK) {
            progress.Line("added " + Printable(input.path));
        } else {
            progress.Line("refused " + Printable(input.path) + ": " + reason);
            tally.refused++;
            tally.unreachable += input.unreachable ? 1 : 0;
            if (tally.writeFailure == B_OK && BankCouldNotTakeIt(result)) {
                tally.writeFailure = result;
            }
        }
    };
    const BuildOutcome outcome = RunBuild(target.Folder(), target.PartialName(), inputs, events);
    progress.Finish();
    tally.outputError = progress.OutputError();
    return outcome;
}

// The window reports no failure of its own: the bank on disk tells whether it is whole, and
// only a whole bank takes the old one's place. Why it did not, or empty when it did.
std::string PutInPlace(BankTarget& target, const BuildOutcome& outcome, status_t writeFailure) {
    if (writeFailure != B_OK) {
        return "the bank could not be written whole: " + status_text(writeFailure);
    }
    bank::Layout layout;
    std::string problem;
    if (!bank::ReadBank(target.PartialPath(), layout, problem)) {
        return "the bank could not be completed: " + problem;
    }
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        return "the bank could not be completed: " + Diagnosis(layout);
    }
    if (layout.samples.size() != outcome.added) {
        return "the bank holds " + std::to_string(layout.samples.size()) + " samples, but " +
               std::to_string(outcome.added) + " were added";
    }
    if (status_t status = target.Commit(); status != B_OK) {
        return "the bank could not be put in place: " + status_text(status);
    }
    return {};
}

// The build's last line, on standard error, and its exit status. As grep and ls do: an input
// that is not there is trouble with the command (2), which outweighs a file that was there but
// holds no sound a bank can take (1).
int Summarise(const Streams& io, const std::string& bank, std::size_t added, std::size_t inputs,
              const ImportTally& tally) {
    io.err << Printable(bank) << ": " << added << " of " << inputs
           << (inputs == 1 ? " file" : " files") << " added";
    if (tally.refused > 0) {
        io.err << ", " << tally.refused << " refused";
    }
    io.err << "\n";
    // The bank is whole and in place; whoever reads the trace lines must still not take a part
    // of them for all of them.
    if (!tally.outputError.empty()) {
        ReportError(io, "build", "standard output", tally.outputError);
        return kExitFailure;
    }
    if (tally.unreachable > 0) {
        return kExitFailure;
    }
    return tally.refused == 0 ? kExitOk : kExitProblem;
}

int BuildBank(const Arguments& parsed, const Streams& io) {
    const std::string shown = parsed.operands[0];
    BankTarget target;
    if (const std::string problem = target.Check(shown, parsed.Has("--force")); !problem.empty()) {
        return Refuse(io, shown, problem);
    }
    const std::vector<std::string> operands(parsed.operands.begin() + 1, parsed.operands.end());
    const std::vector<Input> inputs = ExpandInputs(operands, target.Path());
    if (const Input* self = target.FindSelf(inputs)) {
        return Refuse(io, shown,
                      "is also an input (" + Printable(self->path) +
                          "): a bank cannot be built from itself");
    }

    // Interrupted, the build leaves the old bank as it was and takes its partial file along.
    // From here on no other thread may exist before the guard's own.
    InterruptionGuard interruption([&target] { target.Abandon(); });
    if (status_t status = target.Open(); status != B_OK) {
        if (status == B_BUSY) {
            io.err << "qorbank build: " << Printable(shown)
                   << " is open for writing in another program\n";
            return kExitFailure;
        }
        return Refuse(io, shown, "the bank could not be created: " + status_text(status));
    }

    ImportTally tally;
    const BuildOutcome outcome = ImportAll(io, target, inputs, parsed.Has("--quiet"), tally);
    if (!outcome.bankCreated) {
        target.Abandon();
        ReportError(io, "build", shown, "the bank could not be created");
        return kExitFailure;
    }
    if (const std::string problem = PutInPlace(target, outcome, tally.writeFailure);
        !problem.empty()) {
        target.Abandon();
        ReportError(io, "build", shown,
                    problem + (target.Existed() ? "; it is left as it was" : ""));
        return kExitFailure;
    }
    return Summarise(io, shown, outcome.added, inputs.size(), tally);
}

} // namespace

const Command kBuildCommand{
    .name = "build",
    .operands = "BANK FILE|FOLDER...",
    .fewest = 2,
    .most = SIZE_MAX,
    .operandError = "expects a BANK and at least one FILE or FOLDER",
    .summary = "creates BANK from audio files, as the Kadrimo window does",
    .description = kDescription,
    .options = {Flag("--force", 'f', "replace a file at BANK"),
                Flag("--quiet", 'q', "leave the trace lines out of standard output")},
    .run = BuildBank,
};

} // namespace qorbank
