// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank list: the samples of a bank, as a table or as JSON.
#include <algorithm>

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

void PrintTable(const bank::Layout& layout, std::ostream& out) {
    struct Row {
        std::string cells[5];
    };
    std::vector<Row> rows;
    rows.push_back({{"#", "name", "frames", "duration", "bytes"}});
    for (const auto& sample : layout.samples) {
        rows.push_back(
            {{std::to_string(sample.index), Printable(sample.name), std::to_string(sample.Frames()),
              Duration(sample.Frames()), std::to_string(sample.soundLength)}});
    }
    std::size_t widths[5] = {};
    for (const auto& row : rows) {
        for (int i = 0; i < 5; ++i) {
            widths[i] = std::max(widths[i], Width(row.cells[i]));
        }
    }
    for (const auto& row : rows) {
        out << Padded(row.cells[0], widths[0], true) << "  "
            << Padded(row.cells[1], widths[1], false) << "  "
            << Padded(row.cells[2], widths[2], true) << "  "
            << Padded(row.cells[3], widths[3], true) << "  "
            << Padded(row.cells[4], widths[4], true) << "\n";
    }
}

void PrintJson(const std::string& path, const bank::Layout& layout, std::ostream& out) {
    const bool complete = layout.verdict == bank::Verdict::WellFormed;
    out << "{\"bank\":" << JsonString(path) << ",\"complete\":" << (complete ? "true" : "false")
        << ",\"samples\":[";
    for (std::size_t i = 0; i < layout.samples.size(); ++i) {
        const auto& sample = layout.samples[i];
        out << (i == 0 ? "" : ",") << "\n  {\"index\":" << sample.index
            << ",\"name\":" << JsonString(sample.name) << ",\"frames\":" << sample.Frames()
            << ",\"duration\":" << Seconds(sample.Frames()) << ",\"bytes\":" << sample.soundLength
            << ",\"offset\":" << sample.begin << "}";
    }
    out << (layout.samples.empty() ? "]" : "\n]");
    if (!complete || layout.trailingBytes > 0) {
        out << ",\"problem\":{\"offset\":"
            << (complete ? layout.endRecord + 16 : layout.problemOffset)
            << ",\"text\":" << JsonString(Diagnosis(layout)) << "}";
    }
    out << "}\n";
}

int RunList(const Arguments& parsed, const Streams& io) {
    std::string error;
    const std::string& path = parsed.operands[0];
    NoteWriter(io, "list", path);
    bank::Layout layout;
    if (!bank::ReadBank(path, layout, error)) {
        ReportError(io, "list", path, error);
        return kExitFailure;
    }
    if (parsed.Has("--json")) {
        PrintJson(path, layout, io.out);
    } else {
        PrintTable(layout, io.out);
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
                     "duration in\n           seconds, bytes, offset) and, for a bank that is "
                     "not well-formed, \"problem\"")},
    .run = RunList,
};

} // namespace qorbank
