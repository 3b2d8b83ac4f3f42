// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank move: one sample of a bank to another place in its order.
#include "Rewrite.h"
#include "Text.h"

namespace qorbank {

namespace {

// Rewrites a bank with the same samples in another order. The callback opens BANK, checks POSITION
// against its sample count, finds SAMPLE and lists the parts in their new order for Rewrite.
// source, index and position live outside the callback, because the parts point into source and
// the closing message needs all three.
constexpr const char* kDescription = R"(
Moves SAMPLE of BANK to POSITION, a number from 1 (the first) to the count of samples: the
sample becomes sample POSITION, and the samples between its old and new places close up. A
SAMPLE is a number as list shows it or a sample's exact name; a name that several samples have
is refused, and they are listed. Every sample is kept as it is, byte for byte.

BANK is written anew into a partial file beside it, which takes its place only once it is
complete and on disk: interrupted before, BANK is as it was, and a signal after is let go.
BANK must be a complete bank; a damaged one is left as it is (qorbank repair mends what can
be mended).

Exit status: 0 when the sample was moved, 1 when BANK is damaged, 2 for a usage error, a
POSITION out of range, a SAMPLE that names no sample or more than one, or a bank that could not
be read or written.
)";

int RunMove(const Arguments& parsed, const Streams& io) {
    const std::string& shown = parsed.operands[0];
    const std::string& wanted = parsed.operands[2];
    SourceBank source;
    std::size_t index = 0;
    std::size_t position = 0;
    const int status = Rewrite(
        io, "move", {shown, true, false},
        [&](const std::string& resolved, std::vector<Part>& parts) {
            // The bank is opened by its resolved path, while messages name it as the user gave it.
            if (const int opened = OpenSource(io, "move", resolved, shown, source);
                opened != kExitOk) {
                return opened;
            }
            const auto& samples = source.layout.samples;
            // std::stoull would accept "-1" or " 3", hence the test for digits alone. At most 18
            // digits fit in 64 bits, so it cannot throw for overflow either. Leading zeros pass:
            // "007" is 7.
            const bool digits = !wanted.empty() && wanted.size() < 19 &&
                                wanted.find_first_not_of("0123456789") == std::string::npos;
            // The digit test must come first, as it guards both conversions. In a bank without
            // samples every number is above the count and is refused.
            if (!digits || std::stoull(wanted) < 1 || std::stoull(wanted) > samples.size()) {
                ReportError(io, "move", shown,
                            "there is no position \"" + Printable(wanted) +
                                "\": it must be a number from 1 to " +
                                std::to_string(samples.size()));
                return kExitFailure;
            }
            // From 1-based to 0-based; the check above rules out 0, so this cannot wrap.
            position = std::size_t(std::stoull(wanted)) - 1;
            if (!FindSample(io, "move", source, parsed.operands[1], index)) {
                return kExitFailure;
            }
            std::vector<std::size_t> order;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                if (i != index) {
                    order.push_back(i);
                }
            }
            // The moved sample is already left out, so position counts in the shortened list.
            // Moving sample 2 of 5 to 4: index 1 and position 3 turn 0 2 3 4 into 0 2 3 1 4. The
            // last position equals the list's length and inserts at its end. Moving a sample to
            // its own place gives the old order again.
            order.insert(order.begin() + std::ptrdiff_t(position), index);
            for (const std::size_t i : order) {
                parts.push_back({&source, &samples[i], std::nullopt});
            }
            return kExitOk;
        });
    if (status != kExitOk) {
        return status;
    }
    // source.layout still has the old order, so index finds the moved sample there.
    io.out << Printable(shown) << ": " << Describe(source.layout.samples[index])
           << " is now sample " << position + 1 << "\n";
    return kExitOk;
}

} // namespace

const Command kMoveCommand{
    .name = "move",
    .operands = "BANK SAMPLE POSITION",
    .fewest = 3,
    .most = 3,
    .operandError = "expects a BANK, a SAMPLE and its new POSITION",
    .summary = "moves a sample of BANK to another position",
    .description = kDescription,
    .options = {},
    .run = RunMove,
};

} // namespace qorbank
