// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank merge: one bank of the samples of several.
#include <deque>
#include <map>

#include "Rewrite.h"
#include "Text.h"

namespace qorbank {

namespace {

// Gathers the samples of every source bank as a list of parts and has Rewrite make OUT from them.
// The callback opens the banks in operand order and fills the parts, which point into sources;
// sources is therefore declared outside the callback and outlives the whole Rewrite call. Warnings
// and the sample count are collected on the way and printed only after Rewrite has succeeded.
constexpr const char* kDescription = R"(
Makes OUT a bank of every sample of each BANK, in the order given, each kept as it is, byte for
byte. A name that an earlier sample in OUT already has is kept all the same, with a warning
that names both positions. Every BANK must be a complete bank; if one is damaged, nothing is
written (qorbank repair mends what can be mended).

An existing file at OUT, bank or not, is replaced only with --force; OUT may then be one of the
BANKs. OUT is written into a partial file beside it, which takes its place only once it is
complete and on disk: interrupted before, an existing OUT is as it was (and a new one is not
there), and a signal after is let go. A new OUT takes its name only while nothing has it.

Exit status: 0 when OUT was made, 1 when a BANK is damaged, 2 for a usage error, or a bank that
could not be read or written.
)";

int RunMerge(const Arguments& parsed, const Streams& io) {
    const std::string& shown = parsed.operands[0];
    std::deque<SourceBank> sources; // parts point into them: no reallocation
    std::vector<std::string> warnings;
    std::size_t total = 0;
    const int status = Rewrite(
        io, "merge", {shown, false, parsed.Has("--force")},
        [&](const std::string&, std::vector<Part>& parts) {
            // Maps a name to the position in OUT of the first sample that has it. emplace leaves
            // an existing entry alone, so for the names a, b, a, a both sample 3 and sample 4 are
            // reported against sample 1.
            std::map<std::string, std::size_t, std::less<>> first;
            // Operand 0 is OUT; the banks begin at 1.
            for (std::size_t i = 1; i < parsed.operands.size(); ++i) {
                SourceBank& source = sources.emplace_back();
                const std::string& path = parsed.operands[i];
                // One bank that does not open ends the callback with its status, whatever was
                // gathered from the banks before it.
                if (const int opened = OpenSource(io, "merge", path, path, source);
                    opened != kExitOk) {
                    return opened;
                }
                for (const bank::Sample& sample : source.layout.samples) {
                    // The part holds the address of a sample in source.layout, so that vector must
                    // not change until Rewrite returns.
                    parts.push_back({&source, &sample, std::nullopt});
                    // Taken after the push, so it is the position in OUT counted from 1.
                    const std::size_t at = parts.size();
                    // Equal strings prove equal names only when name holds all nameLength bytes;
                    // otherwise no warning is given.
                    const bool whole = sample.nameLength == sample.name.size();
                    if (const auto [earlier, isNew] = first.emplace(sample.name, at);
                        !isNew && whole) {
                        warnings.push_back("warning: sample " + std::to_string(at) + " \"" +
                                           Printable(sample.name) + "\" (" + Printable(path) + " " +
                                           std::to_string(sample.index) +
                                           ") has the same name as sample " +
                                           std::to_string(earlier->second));
                    }
                }
            }
            total = parts.size();
            return kExitOk;
        });
    if (status != kExitOk) {
        return status;
    }
    // Held back until here, so a merge that fails does not warn about positions in an OUT that was
    // not made.
    for (const std::string& warning : warnings) {
        io.err << "qorbank merge: " << warning << "\n";
    }
    // sources has one entry for each operand after OUT, so a BANK given twice counts as two.
    io.out << Printable(shown) << ": " << CountOf(total) << " from " << sources.size()
           << (sources.size() == 1 ? " bank" : " banks") << "\n";
    return kExitOk;
}

} // namespace

const Command kMergeCommand{
    .name = "merge",
    .operands = "OUT BANK...",
    .fewest = 2,
    .most = SIZE_MAX,
    .operandError = "expects OUT and at least one BANK",
    .summary = "makes OUT a bank of the samples of each BANK",
    .description = kDescription,
    .options = {Flag("--force", 'f', "replace a file at OUT")},
    .run = RunMerge,
};

} // namespace qorbank
