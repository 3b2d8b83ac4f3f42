// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank rename: one sample of a bank under a new name.
#include "Rewrite.h"
#include "SampleName.h"
#include "Text.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Gives SAMPLE of BANK the name NEWNAME. A SAMPLE is a number as list shows it (1 for the first)
or a sample's exact name; a name that several samples have is refused, and they are listed.
A number that is also another sample's name is refused as ambiguous: #N is always the Nth
sample, =NAME always the sample named NAME. NEWNAME is a name a file could have, as Kadrimo's
window takes it: valid UTF-8 of at most 255 bytes, not empty or blank, not "." or "..", and
without a '/' or a control character. A NEWNAME that another sample of BANK has already is
given all the same, with a warning that names both. The sound and every other sample are kept
as they are.

BANK is written anew into a partial file beside it, which takes its place only once it is
complete and on disk: interrupted before, BANK is as it was, and a signal after is let go.
BANK must be a complete bank; a damaged one is left as it is (qorbank repair mends what can
be mended).

Exit status: 0 when the sample was renamed, 1 when BANK is damaged, 2 for a usage error, a bad
NEWNAME, a SAMPLE that names no sample or more than one, or a bank that could not be read or
written.
)";

// Checks the new name before anything is opened, so a bad one is a usage error whatever state BANK
// is in. The plan then lists every sample as a part and gives only the chosen one a name; the
// warning and the report come after the new bank is in place.
int RunRename(const Arguments& parsed, const Streams& io) {
    const std::string& shown = parsed.operands[0];
    const std::string& newName = parsed.operands[2];
    if (const std::string problem = SampleNameProblem(newName); !problem.empty()) {
        return UsageError(io, "rename",
                          "\"" + Printable(newName) +
                              "\" cannot be a sample's name: it must be one file name, of "
                              "valid UTF-8 without control characters, at most 255 bytes, not "
                              "blank, \".\" or \"..\"; " +
                              problem);
    }
    // Both outlive the plan: the parts point into source while Rewrite copies, and the plan leaves
    // the chosen place in index for the messages below.
    SourceBank source;
    std::size_t index = 0;
    const int status =
        Rewrite(io, "rename", {shown, true, false},
                [&](const std::string& resolved, std::vector<Part>& parts) {
                    if (const int opened = OpenSource(io, "rename", resolved, shown, source);
                        opened != kExitOk) {
                        return opened;
                    }
                    // Ends the plan before any part is listed; FindSample has already reported
                    // why, so only the status is passed on.
                    if (!FindSample(io, "rename", source, parsed.operands[1], index)) {
                        return kExitFailure;
                    }
                    const auto& samples = source.layout.samples;
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        // Only the chosen part carries a name, which makes WriteBank write new
                        // begin and name records for it; the others, with no name, are copied
                        // whole and in their old order.
                        parts.push_back({&source, &samples[i],
                                         i == index ? std::optional(newName) : std::nullopt});
                    }
                    return kExitOk;
                });
    if (status != kExitOk) {
        return status;
    }
    const auto& samples = source.layout.samples;
    for (const bank::Sample& other : samples) {
        // The sample's own index counts from 1 and index from 0: for the third sample index is 2
        // and its own number 3. Without the first test, a sample renamed to the name it already
        // has would be reported as its own double.
        if (other.index != index + 1 && other.nameLength == newName.size() &&
            other.name == newName) {
            io.err << "qorbank rename: warning: sample " << index + 1 << " \"" << Printable(newName)
                   << "\" has the same name as sample " << other.index << "\n";
            // One double is enough for the warning, so the first in the bank's order is named and
            // the exit status stays 0.
            break;
        }
    }
    // The layout was scanned before the rewrite and still describes the sample as it was, so the
    // line sets the old description beside the new name.
    io.out << Printable(shown) << ": " << Describe(samples[index]) << " is now \""
           << Printable(newName) << "\"\n";
    return kExitOk;
}

} // namespace

// RunRename reads operands 0 to 2 without checking, so fewest must not fall below 3.
const Command kRenameCommand{
    .name = "rename",
    .operands = "BANK SAMPLE NEWNAME",
    .fewest = 3,
    .most = 3,
    .operandError = "expects a BANK, a SAMPLE and its NEWNAME",
    .summary = "gives a sample of BANK a new name",
    .description = kDescription,
    .options = {},
    .run = RunRename,
};

} // namespace qorbank
