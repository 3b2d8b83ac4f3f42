// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank list: the samples of a bank, as a table or as JSON.
#include <algorithm>
#include <array>

#include "BankText.h"
#include "Cli.h"
#include "Text.h"
#include "Writers.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Shows the samples of BANK, one row each: index, name, frames, duration (M:SS.mmm) and bytes
of sound. A bank that is not whole is listed as far as its samples are whole, with what is
wrong on standard error and exit status 1.
)";

std::string Padded(const std::string& text, std::size_t width, bool right) {
    const std::size_t have = Width(text);
    const std::string fill(have < width ? width - have : 0, ' ');
    return right ? fill + text : text + fill;
}

using Row = std::array<std::string, 5>;

Row RowOf(const bank::Sample& sample) {
    return {std::to_string(sample.index), Printable(sample.name), std::to_string(sample.Frames()),
            Duration(sample.Frames()), std::to_string(sample.soundLength)};
}

const Row kHeading = {"#", "name", "frames", "duration", "bytes"};

// The table's columns are as wide as their widest cell: a first pass over the bank measures
// them, the second prints, so that no row is kept.
class Table {
public:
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

void PrintJsonSample(const bank::Sample& sample, std::ostream& out) {
    out << (sample.index == 1 ? "" : ",") << "\n  {\"index\":" << sample.index
        << ",\"name\":" << JsonString(sample.name) << ",\"frames\":" << sample.Frames()
        << ",\"duration\":" << Seconds(sample.Frames()) << ",\"bytes\":" << sample.soundLength
        << ",\"offset\":" << sample.begin << "}";
}

void PrintJsonEnd(const bank::Layout& layout, std::ostream& out) {
    const bool complete = layout.verdict == bank::Verdict::WellFormed;
    out << (layout.count == 0 ? "]" : "\n]");
    if (!complete || layout.trailingBytes > 0) {
        out << ",\"problem\":{\"offset\":"
            << (complete ? layout.endRecord + 16 : layout.problemOffset)
            << ",\"text\":" << JsonString(Diagnosis(layout)) << "}";
    }
    out << "}\n";
}

// The verdict and the count a first pass found, against the second's.
bool SameBank(const bank::Layout& first, const bank::Layout& second) {
    return first.verdict == second.verdict && first.count == second.count &&
           first.fileSize == second.fileSize;
}

int RunList(const Arguments& parsed, const Streams& io) {
    std::string error;
    const std::string& path = parsed.operands[0];
    NoteWriter(io, "list", path);
    const bool json = parsed.Has("--json");
    bank::Layout first;
    Table table;
    table.Measure(kHeading);
    if (!bank::ReadBank(path, first, error,
                        [&](const bank::Sample& sample) { table.Measure(RowOf(sample)); })) {
        ReportError(io, "list", path, error);
        return kExitFailure;
    }
    if (json) {
        io.out << "{\"bank\":" << JsonString(path) << ",\"complete\":"
               << (first.verdict == bank::Verdict::WellFormed ? "true" : "false")
               << ",\"samples\":[";
    } else {
        table.Print(kHeading, io.out);
    }
    bank::Layout layout;
    const bool read = bank::ReadBank(path, layout, error, [&](const bank::Sample& sample) {
        if (json) {
            PrintJsonSample(sample, io.out);
        } else {
            table.Print(RowOf(sample), io.out);
        }
    });
    if (!read || !SameBank(first, layout)) {
        ReportError(io, "list", path, read ? "the bank changed while it was read" : error);
        return kExitFailure;
    }
    if (json) {
        PrintJsonEnd(layout, io.out);
    }
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, "list", path, Diagnosis(layout));
    }
    // Bytes after the end record hide no sample; a bank that is not whole may.
    return layout.verdict == bank::Verdict::WellFormed ? kExitOk : kExitProblem;
}

} // namespace

const Command kListCommand{
    .name = "list",
    .operands = "BANK",
    .fewest = 1,
    .most = 1,
    .operandError = "expects one BANK",
    .summary = "the samples of BANK",
    .description = kDescription,
    .options = {Flag("--json", 0,
                     "one JSON object: \"bank\", \"complete\", \"samples\" (index, name, frames, "
                     "duration in\nseconds, bytes, offset) and, for a bank that is "
                     "not well-formed, \"problem\"")},
    .run = RunList,
};

} // namespace qorbank
