// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank remove: a bank without some of its samples.
#include <set>

#include "Rewrite.h"
#include "Text.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Removes each SAMPLE from BANK. A SAMPLE is a number as list shows it (1 for the first) or a
sample's exact name; a name that several samples have is refused, and they are listed. The
other samples are kept as they are, byte for byte, in their order.

BANK is written anew into a partial file beside it, which takes its place only once it is
complete and on disk: interrupted before, BANK is as it was, and a signal after is let go.
BANK must be a complete bank; a damaged one is left as it is (qorbank repair mends what can
be mended).

Exit status: 0 when the samples were removed, 1 when BANK is damaged, 2 for a usage error, a
SAMPLE that names no sample or more than one, or a bank that could not be read or written.
)";

// Looks up all SAMPLE operands before it plans any part, so one bad operand ends the command with
// BANK unchanged. The numbers refer to the bank as it was listed: removing 1 and 2 takes the first
// two samples, since nothing is renumbered between lookups.
int RunRemove(const Arguments& parsed, const Streams& io) {
    const std::string& shown = parsed.operands[0];
    // Declared outside the plan because the parts point into it: Rewrite copies from its
    // descriptor and its samples after the plan has returned, and the report below reads it again.
    SourceBank source;
    std::set<std::size_t> removed;
    const int status =
        Rewrite(io, "remove", {shown, true, false},
                [&](const std::string& resolved, std::vector<Part>& parts) {
                    if (const int opened = OpenSource(io, "remove", resolved, shown, source);
                        opened != kExitOk) {
                        return opened;
                    }
                    for (std::size_t i = 1; i < parsed.operands.size(); ++i) {
                        std::size_t index = 0;
                        if (!FindSample(io, "remove", source, parsed.operands[i], index)) {
                            return kExitFailure;
                        }
                        // A set, so a sample given twice, once by number and once by name, is
                        // removed and counted once.
                        removed.insert(index);
                    }
                    const auto& samples = source.layout.samples;
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        // A part without a new name is copied byte for byte. When every sample is
                        // removed, parts stays empty and the new bank is just its header and end
                        // record.
                        if (removed.count(i) == 0) {
                            parts.push_back({&source, &samples[i], std::nullopt});
                        }
                    }
                    return kExitOk;
                });
    if (status != kExitOk) {
        return status;
    }
    // Reported only after Rewrite succeeded, in the order of the bank rather than of the operands,
    // because the set is sorted.
    const auto& samples = source.layout.samples;
    for (const std::size_t index : removed) {
        io.out << Printable(shown) << ": removed " << Describe(samples[index]) << "\n";
    }
    io.out << Printable(shown) << ": " << CountOf(samples.size() - removed.size()) << " left\n";
    return kExitOk;
}

} // namespace

// RunRemove reads the first operand without a check, so it relies on fewest being at least 1; 2
// also demands a SAMPLE.
const Command kRemoveCommand{
    .name = "remove",
    .operands = "BANK SAMPLE...",
    .fewest = 2,
    .most = SIZE_MAX,
    .operandError = "expects a BANK and at least one SAMPLE",
    .summary = "removes samples from BANK",
    .description = kDescription,
    .options = {},
    .run = RunRemove,
};

} // namespace qorbank
