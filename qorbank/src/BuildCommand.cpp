// qorbank build: a bank from audio files, made by the application's own window.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "BankReader.h"
#include "BankText.h"
#include "BuildDriver.h"
#include "Cli.h"
#include "Inputs.h"
#include "Progress.h"
#include "Reasons.h"
#include "Text.h"

namespace qorbank {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescription = R"(
Creates BANK from audio files, as the Kadrimo window does when the files are dropped onto it:
each file is decoded to 16-bit stereo at 44,100 Hz and added under its file name, in the order
given. A FOLDER stands for the regular files inside it, at any depth, in byte order of their
paths. The window's trace lines go to standard output; standard error gets one line per file,
added or refused with the reason, and a progress bar when it is a terminal.

An existing bank is replaced; any other existing file only with --force.

Exit status: 0 when every file was added, 1 when any was refused (the bank holds the others and
is complete), 2 for a usage error, a bank that could not be created, or a FILE or FOLDER that
could not be read (the bank holds the others and is complete). A FOLDER that holds no regular
file is refused.
)";

// True when path holds something other than a bank that a build would destroy.
bool HoldsOtherData(const std::string& path) {
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(path, layout, error)) {
        return true;
    }
    // A bank cut short is still a bank; only a file that does not begin as one is other data.
    return layout.verdict == bank::Verdict::Damaged && layout.wholeEnd == 0 &&
           layout.problemOffset == 0 && layout.fileSize > 0;
}

// Why BANK cannot be created there, or empty when it may.
std::string CheckBankPath(const fs::path& bank, bool force) {
    const fs::path folder = bank.parent_path().empty() ? fs::path(".") : bank.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return "cannot create it in " + folder.string() + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return "cannot create it: " + folder.string() + " is not a folder";
    }
    const std::string leaf = bank.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        return "names a folder, not a file";
    }
    if (::lstat(bank.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "is a folder";
        }
        if (!force && HoldsOtherData(bank.string())) {
            return "exists and is not a bank; --force replaces it";
        }
    }
    return {};
}

int BuildBank(const Arguments& parsed, const Streams& io) {
    std::string error;
    const fs::path bankPath = parsed.operands[0];
    if (const std::string problem = CheckBankPath(bankPath, parsed.Has("--force"));
        !problem.empty()) {
        ReportError(io, "build", bankPath.string(), problem);
        return kExitFailure;
    }
    const std::vector<std::string> operands(parsed.operands.begin() + 1, parsed.operands.end());
    const std::vector<Input> inputs = ExpandInputs(operands, bankPath);

    // The window needs a display; a build needs none of its own. Qt's notes about that
    // display (no runtime folder, no window manager) would only crowd out the lines per file.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_LOGGING_RULES", "default.debug=false;default.info=false;default.warning=false", 0);

    io.err.flush();
    Progress progress(STDERR_FILENO, inputs.size());
    std::size_t refused = 0;
    std::size_t unreachable = 0; // of the refused, those that could not even be read
    BuildEvents events;
    events.begin = [&](std::size_t index, const Input& input) {
        progress.Begin(index, input.path);
        if (!input.refusal.empty()) {
            progress.Line("refused " + Printable(input.path) + ": " + input.refusal);
            refused++;
            unreachable += input.unreachable ? 1 : 0;
        }
    };
    events.done = [&](std::size_t, const Input& input, status_t result) {
        if (result == B_OK) {
            progress.Line("added " + Printable(input.path));
        } else {
            progress.Line("refused " + Printable(input.path) + ": " +
                          RefusalReason(result, input.path));
            refused++;
            unreachable += input.unreachable ? 1 : 0;
        }
    };
    const fs::path folder = bankPath.parent_path().empty() ? fs::path(".") : bankPath.parent_path();
    const BuildOutcome outcome =
        RunBuild(fs::absolute(folder).string(), bankPath.filename().string(), inputs, events);
    progress.Finish();

    const std::string shown = bankPath.string();
    if (!outcome.bankCreated) {
        ReportError(io, "build", shown, "the bank could not be created");
        return kExitFailure;
    }
    // The window reports no failure of its own: the bank on disk tells whether it is whole.
    bank::Layout layout;
    if (!bank::ReadBank(bankPath, layout, error)) {
        ReportError(io, "build", shown, error);
        return kExitFailure;
    }
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, "build", shown, "the bank could not be completed: " + Diagnosis(layout));
        return kExitFailure;
    }
    if (layout.samples.size() != outcome.added) {
        ReportError(io, "build", shown,
                    "the bank holds " + std::to_string(layout.samples.size()) + " samples, but " +
                        std::to_string(outcome.added) + " were added");
        return kExitFailure;
    }
    io.err << Printable(shown) << ": " << outcome.added << " of " << inputs.size()
           << (inputs.size() == 1 ? " file" : " files") << " added";
    if (refused > 0) {
        io.err << ", " << refused << " refused";
    }
    io.err << "\n";
    // As grep and ls do: an input that is not there is trouble with the command (2), which
    // outweighs a file that was there but holds no sound a bank can take (1).
    if (unreachable > 0) {
        return kExitFailure;
    }
    return refused == 0 ? kExitOk : kExitProblem;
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
    .options = {Flag("--force", 0, "replace BANK even if it is not a bank")},
    .run = BuildBank,
};

} // namespace qorbank
