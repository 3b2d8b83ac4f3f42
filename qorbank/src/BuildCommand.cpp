// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build: a bank from audio files, made by the application's own window.
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include <Errors.h>

#include "BankReader.h"
#include "BankTarget.h"
#include "BankText.h"
#include "BuildDriver.h"
#include "Causes.h"
#include "Cli.h"
#include "ImportRun.h"
#include "Inputs.h"
#include "Interruption.h"
#include "Text.h"
#include "Writers.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Creates BANK from audio files, as the Kadrimo window does when the files are dropped onto it:
each file is decoded to 16-bit stereo at 44,100 Hz and added under its file name, in the order
given. A FOLDER stands for the regular files inside it, at any depth, in natural order as
`ls -v` sorts names (kick2 before kick10), each folder's files where its name falls; hidden
files and folders (names beginning with '.') are skipped, and a file inside it that holds no
sound (a kit's description, a picture) is left out, with one line naming them all. A FILE
named that holds no sound is refused. The
window's trace lines go to standard output; standard error gets one line per file, added or
refused with the reason, a warning for a name that an earlier file had (naming both
positions), the last line with the counts, and a progress bar when it is a terminal (files
and bytes read of the total, the time left once it is known, as wide as the terminal).
--quiet says nothing on standard output or standard error unless a file was refused or
something failed. When no file went in, no bank is made and a file at BANK stays as it was.

An existing file at BANK, bank or not, is replaced only with --force, and never by a bank
built from itself. The bank is written into a partial file beside BANK (.BANK.qorbank-partial-
and six letters) that takes BANK's place once the bank is complete and on disk; a new BANK takes
its name only while nothing else has it, unless --force is given. Interrupted, the build removes
the partial file and leaves BANK as it was; a signal once the new bank is in place is let go.
While it runs, other programs are refused as writers of BANK, and readers are told that it is
being written. A partial file that a killed build left is removed by the next build of BANK.

Exit status: 0 when every file was added, 1 when any was refused (the bank holds the others and
is complete) or none went in (no bank), 2 for a usage error, a bank that could not be created, a FILE or FOLDER that
could not be read, or trace lines that could not be written (in these last two cases the bank
holds the others and is complete). A FOLDER that holds no regular file is refused.
)";

// BANK is refused before anything is written: the reason, on one line, and the exit status.
int Refuse(const Streams& io, const std::string& bank, const std::string& reason) {
    ReportError(io, "build", bank, reason);
    return kExitFailure;
}

// The window reports no failure of its own: the bank on disk tells whether it is whole, and
// only a whole bank takes the old one's place. A refusal that was the bank's (a full disk)
// leaves a bank missing a file: no finished bank, and it replaces nothing. Why it did not
// take the old one's place, or empty when it did.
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
    if (status_t status = target.Commit(); status == B_FILE_EXISTS) {
        return "the bank could not be put in place: another program created a file there "
               "meanwhile; --force replaces it";
    } else if (status != B_OK) {
        return "the bank could not be put in place: " + status_text(status);
    }
    return {};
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

    // Interrupted, the build leaves the old bank as it was and takes its partial file along;
    // once the new bank has taken its place, the build finishes as if no signal had come.
    // From here on no other thread may exist before the guard's own.
    InterruptionGuard interruption([&target] { return target.Abandon(); });
    const status_t opened = target.Open();
    NoteRemovedPartials(io, "build", shown, target.Folder(), target.RemovedPartials());
    if (status_t status = opened; status != B_OK) {
        if (status == B_BUSY) {
            io.err << "qorbank build: " << Printable(shown)
                   << " is open for writing in another program\n";
            return kExitFailure;
        }
        const std::string folder = FolderProblem(target.Path());
        return Refuse(io, shown,
                      "the bank could not be created: " +
                          (folder.empty() ? status_text(status) : folder));
    }

    ImportTally tally;
    const bool quiet = parsed.Has("--quiet");
    const BuildOutcome outcome = ImportAll(
        io, inputs, quiet, tally,
        [&](const BuildEvents& events) {
            return RunBuild(target.Folder(), target.PartialName(), inputs, events);
        },
        WarnOfSameNames({}));
    if (!outcome.bankCreated) {
        target.Abandon();
        ReportError(io, "build", shown,
                    "the bank could not be created" +
                        (outcome.failure.empty() ? std::string() : ": " + outcome.failure));
        return kExitFailure;
    }
    if (outcome.added == 0 && tally.writeFailure == B_OK) {
        // A bank of no sample is no answer to a build: whatever stood at BANK stays. (A bank
        // that could not take a file says so below.)
        target.Abandon();
        const int status = Summarise(io, "build", shown, 0, inputs.size(), tally, false);
        ReportError(io, "build", shown,
                    target.Existed() ? "no file went in, so it was left as it was"
                                     : "no file went in, so no bank was created");
        return std::max(status, kExitProblem);
    }
    if (const std::string problem = PutInPlace(target, outcome, tally.writeFailure);
        !problem.empty()) {
        target.Abandon();
        ReportError(io, "build", shown,
                    problem + (target.Existed() ? "; it is left as it was" : ""));
        return kExitFailure;
    }
    return Summarise(io, "build", shown, outcome.added, inputs.size(), tally, quiet);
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
                Flag("--quiet", 'q',
                     "nothing on standard output or standard error unless a file was\nrefused "
                     "or something failed")},
    .run = BuildBank,
};

} // namespace qorbank
