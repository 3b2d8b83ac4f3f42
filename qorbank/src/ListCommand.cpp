// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank list: the samples of a bank, as a table or as JSON.
#include <algorithm>
#include <array>
#include <cstdint>

#include "BankText.h"
#include "Causes.h"
#include "Cli.h"
#include "Text.h"
#include "Writers.h"

namespace qorbank {

namespace {

// Reads a bank twice through bank::ReadBank: the first pass measures the columns and finds the
// verdict, the second prints the rows or JSON objects and adds up the totals. ListBank runs both
// passes for one path and compares their results, since output has begun before the second pass
// ends. RunList hands it each operand. Both passes build their table cells with RowOf, so the
// widths measured are those printed.
constexpr const char* kDescription = R"(
Shows the samples of each BANK, one row each: index, name, frames, duration (M:SS.mmm,
rounded to the millisecond) and bytes of sound, then a line of totals: the samples, their
duration and the size of their sound. Names are aligned by the columns they take on a
terminal, wide characters as two; control characters in them are shown escaped (\x1b). A bank
that is not whole is listed as far as its samples are whole, with what is wrong on standard
error. With several banks, each table follows a line with the bank's name and a blank line
parts them; with --json, one JSON object per bank, one after the other.

Exit status: 0 when every BANK is well-formed, 1 when any is not whole, 2 when any cannot be
read; the worst of them.
)";

// Width counts terminal columns, not bytes, so names with wide characters still line up. Text that
// already fills the column gets no spaces; the comparison also keeps the unsigned subtraction from
// wrapping.
std::string Padded(const std::string& text, std::size_t width, bool right) {
    const std::size_t have = Width(text);
    const std::string fill(have < width ? width - have : 0, ' ');
    return right ? fill + text : text + fill;
}

using Row = std::array<std::string, 5>;

// The name is escaped here, before it is measured, so that a control character counts with the
// width of its escape.
Row RowOf(const bank::Sample& sample) {
    return {std::to_string(sample.index), Printable(sample.name), std::to_string(sample.Frames()),
            Duration(sample.Frames()), std::to_string(sample.soundLength)};
}

const Row kHeading = {"#", "name", "frames", "duration", "bytes"};

// The table's columns are as wide as their widest cell: a first pass over the bank measures
// them, the second prints, so that no row is kept.
class Table {
public:
    // Has to see the heading and every row before the first Print: a wider cell that came later
    // would push its row out of line.
    void Measure(const Row& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths_[i] = std::max(widths_[i], Width(row[i]));
        }
    }
    void Print(const Row& row, std::ostream& out) const {
        out << Padded(row[0], widths_[0], true) << "  " << Padded(row[1], widths_[1], false) << "  "
            << Padded(row[2], widths_[2], true) << "  " << Padded(row[3], widths_[3], true) << "  "
            << Padded(row[4], widths_[4], true) << "\n";
    }

private:
    std::array<std::size_t, 5> widths_{};
};

// The comma goes in front of an object, because the callback cannot tell whether another sample
// follows. Index 1 is the first sample and gets none. The name is passed unescaped by Printable,
// so JSON carries the name itself and not its terminal form.
void PrintJsonSample(const bank::Sample& sample, std::ostream& out) {
    out << (sample.index == 1 ? "" : ",") << "\n  {\"index\":" << sample.index
        << ",\"name\":" << JsonString(sample.name) << ",\"frames\":" << sample.Frames()
        << ",\"duration\":" << Seconds(sample.Frames()) << ",\"bytes\":" << sample.soundLength
        << ",\"offset\":" << sample.begin << "}";
}

// What the rows add up to.
struct Totals {
    std::uint64_t samples = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    void Add(const bank::Sample& sample) {
        ++samples;
        frames += sample.Frames();
        bytes += sample.soundLength;
    }
};

void PrintTotals(const Totals& totals, std::ostream& out) {
    out << "total: " << totals.samples << (totals.samples == 1 ? " sample, " : " samples, ")
        << Duration(totals.frames) << ", " << Size(totals.bytes) << " of sound\n";
}

// Closes the array and the object that ListBank opened, so it must come last and only once for a
// bank.
void PrintJsonEnd(const bank::Layout& layout, const Totals& totals, std::ostream& out) {
    const bool complete = layout.verdict == bank::Verdict::WellFormed;
    // With no samples the array closes on the same line, as "samples":[]; otherwise the bracket
    // gets a line of its own.
    out << (layout.count == 0 ? "]" : "\n]");
    out << ",\"total\":{\"samples\":" << totals.samples << ",\"frames\":" << totals.frames
        << ",\"duration\":" << Seconds(totals.frames) << ",\"bytes\":" << totals.bytes << "}";
    // Trailing bytes count as a problem even in a well-formed bank, so "complete":true and
    // "problem" can stand in the same object.
    if (!complete || layout.trailingBytes > 0) {
        out << ",\"problem\":{\"offset\":"
            << (complete ? layout.endRecord + 16 : layout.problemOffset)
            << ",\"text\":" << JsonString(Diagnosis(layout)) << "}";
    }
    out << "}\n";
}

// The verdict and the count a first pass found, against the second's.
bool SameBank(const bank::Layout& first, const bank::Layout& second) {
    // A bank that grew from 3 samples to 4 between the passes, for instance, differs in count, and
    // its rows may not fit the measured widths.
    return first.verdict == second.verdict && first.count == second.count &&
           first.fileSize == second.fileSize;
}

int ListBank(const std::string& path, bool json, const Streams& io) {
    std::string error;
    NoteWriter(io, "list", path);
    bank::Layout first;
    Table table;
    // The heading is a cell like the others: with no frame count longer than "44100", the column
    // is still 6 wide for "frames", and the number gets one space in front.
    table.Measure(kHeading);
    // Nothing has been printed for this bank yet, so a failure here leaves no half table or half
    // object behind.
    if (!bank::ReadBank(path, first, error,
                        [&](const bank::Sample& sample) { table.Measure(RowOf(sample)); })) {
        ReportError(io, "list", path, Refined(path, error));
        return kExitFailure;
    }
    // "complete" stands before the samples, so its value can only come from the first pass;
    // SameBank later checks that the second found the same verdict.
    if (json) {
        io.out << "{\"bank\":" << JsonString(path) << ",\"complete\":"
               << (first.verdict == bank::Verdict::WellFormed ? "true" : "false")
               << ",\"samples\":[";
    } else {
        table.Print(kHeading, io.out);
    }
    bank::Layout layout;
    Totals totals;
    const bool read = bank::ReadBank(path, layout, error, [&](const bank::Sample& sample) {
        totals.Add(sample);
        if (json) {
            PrintJsonSample(sample, io.out);
        } else {
            table.Print(RowOf(sample), io.out);
        }
    });
    // By now rows are already out. The totals are left off, and in JSON the object stays unclosed,
    // so the exit status is what tells that the listing failed.
    if (!read || !SameBank(first, layout)) {
        ReportError(io, "list", path, read ? "the bank changed while it was read" : error);
        return kExitFailure;
    }
    if (json) {
        PrintJsonEnd(layout, totals, io.out);
    } else {
        PrintTotals(totals, io.out);
    }
    // Reported in both forms: the JSON reader finds the same diagnosis under "problem". Trailing
    // bytes are told here but do not change the exit status.
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, "list", path, Diagnosis(layout));
    }
    // Bytes after the end record hide no sample; a bank that is not whole may.
    return layout.verdict == bank::Verdict::WellFormed ? kExitOk : kExitProblem;
}

int RunList(const Arguments& parsed, const Streams& io) {
    const bool json = parsed.Has("--json");
    return ForEachBank(parsed, io, !json,
                       [&](const std::string& path) { return ListBank(path, json, io); });
}

} // namespace

const Command kListCommand{
    .name = "list",
    .operands = "BANK...",
    .fewest = 1,
    .most = SIZE_MAX,
    .operandError = "expects at least one BANK",
    .summary = "the samples of each BANK, with their totals",
    .description = kDescription,
    .options = {Flag("--json", 0,
                     "one JSON object per bank: \"bank\", \"complete\", \"samples\" (index, name, "
                     "frames,\nduration in seconds, bytes, offset), \"total\" (samples, "
                     "frames, duration,\nbytes) and, for a bank that is not well-formed, "
                     "\"problem\"")},
    .run = RunList,
};

} // namespace qorbank
