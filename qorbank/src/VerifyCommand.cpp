// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank verify: whether a bank is laid out as a bank must be, strictly.
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "BankText.h"
#include "Causes.h"
#include "Cli.h"
#include "FileType.h"
#include "Text.h"
#include "UniqueFd.h"

#include "BankFormat.h"
#include "Writers.h"

namespace qorbank {

namespace {

// Checks banks one by one and reports on each as text or JSON. RunVerify hands each path to
// VerifyBank, which scans the file into a layout and passes that to PrintText or PrintJson. The
// verdict alone does not settle the matter: a bank passes only when it is WellFormed and has no
// trailing bytes, and the printers, VerdictName and the exit status each test both, so a change to
// that rule must reach them all. The descriptor has to stay open until printing is done, since the
// printers pass it on for details of a fault.
constexpr const char* kDescription = R"(
Checks the layout of each BANK strictly: the header, four records per sample in their order,
every length within the file and a whole number of frames for sounds, one end record and
nothing after it. Each line starts with the bank's name. A bank that was cut short (its
writer stopped before it closed it) is told in words: where it ends, which samples are whole,
and that qorbank repair brings them back; a line of detail follows with the byte offsets.
Damage is told with its offset from the start of the file.

Exit status: 0 when every BANK is well-formed, 1 for any fault, 2 when any BANK cannot be
read; the worst of them.
)";

const char* VerdictName(const bank::Layout& layout) {
    switch (layout.verdict) {
    case bank::Verdict::WellFormed:
        return layout.trailingBytes > 0 ? "bytes after the end" : "well-formed";
    case bank::Verdict::CutShort:
        return "cut short";
    case bank::Verdict::Damaged:
        return "damaged";
    }
    // Reached only by a value outside the three verdicts; with no default case, a compiler can
    // warn when a new verdict is not handled above.
    return "";
}

// The file's type; empty when it has none.
std::string TypeNote(const std::string& type) {
    // The expected type gives an empty note, which the caller takes as nothing to say; an absent
    // type and a different one are both told.
    if (type == bank::kFileType) {
        return {};
    }
    return "its file type is " +
           (type.empty() ? std::string("not set") : '"' + Printable(type) + '"') + ", not " +
           bank::kFileType;
}

void PrintText(const std::string& path, const bank::Layout& layout, int fd, std::ostream& out) {
    const std::string shown = Printable(path);
    if (layout.verdict == bank::Verdict::CutShort) {
        // Both lines begin with the bank's name, so that each still makes sense when the output
        // for many banks is searched or sorted.
        out << shown << ": incomplete: " << CutShortInWords(layout, fd, path) << "\n"
            << shown << ": detail: " << Diagnosis(layout) << "\n";
        return;
    }
    // A WellFormed layout with bytes after its end is stopped here too, before it could be printed
    // as well-formed.
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        out << shown << ": " << Diagnosis(layout) << "\n";
        return;
    }
    const std::uint64_t count = layout.count;
    out << shown << ": well-formed, " << count << (count == 1 ? " sample, " : " samples, ")
        << layout.fileSize << " bytes\n";
    // The type is the file's, not the layout's: copies often lose it, so it only informs.
    if (const std::string note = TypeNote(FileTypeOf(path)); !note.empty()) {
        out << shown << ": note: " << note << "\n";
    }
}

void PrintJson(const std::string& path, const bank::Layout& layout, int fd, std::ostream& out) {
    const bool whole = layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0;
    out << "{\"bank\":" << JsonString(path) << ",\"verdict\":" << JsonString(VerdictName(layout))
        << ",\"complete\":" << (whole ? "true" : "false") << ",\"samples\":" << layout.count
        << ",\"bytes\":" << layout.fileSize;
    const std::string type = FileTypeOf(path);
    // A file without a type gives null, so scripts need not compare with an empty string.
    out << ",\"type\":" << (type.empty() ? std::string("null") : JsonString(type));
    if (!whole) {
        const bool trailing = layout.verdict == bank::Verdict::WellFormed;
        // With trailing bytes the scan itself met no fault, so the problem is placed at the first
        // byte after the end record: one that starts at 1000 gives 1016.
        const std::uint64_t offset = trailing ? layout.endRecord + 16 : layout.problemOffset;
        out << ",\"problem\":{\"offset\":" << offset;
        // The record the reader stopped at, by its tag, for whoever knows the layout.
        if (std::int64_t tag = 0; !trailing && TagAt(fd, offset, tag)) {
            out << ",\"tag\":" << tag;
        }
        out << ",\"text\":" << JsonString(Diagnosis(layout));
        // These two keys appear only for a bank cut short, so whoever reads the JSON must treat
        // them as optional, as with "tag".
        if (layout.verdict == bank::Verdict::CutShort) {
            out << ",\"words\":" << JsonString(CutShortInWords(layout, fd, path))
                << ",\"wholeEnd\":" << layout.wholeEnd;
        }
        out << "}";
    }
    out << "}\n";
}

int VerifyBank(const std::string& path, bool json, const Streams& io) {
    // Both notes go by path and come before the open, so they are given even when the bank does
    // not exist yet because its first build is still running. They go to io.err and leave io.out
    // to the results.
    NoteWriter(io, "verify", path);
    NoteStalePartials(io, "verify", path);
    // O_NONBLOCK: a FIFO given by mistake must not wait for a writer; the scan refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // errno is read straight after the open, before another call can change it.
    std::string error = fd ? "" : std::strerror(errno);
    bank::Layout layout;
    // Each sample is checked as the scan passes it; none is kept.
    if (!fd || !bank::ScanBank(fd.Get(), layout, error, [](const bank::Sample&) {})) {
        error = Refined(path, error);
        ReportError(io, "verify", path, error);
        // A bank that cannot be read still gets its one JSON line, with "error" in place of a
        // verdict, besides the report made above.
        if (json) {
            io.out << "{\"bank\":" << JsonString(path) << ",\"error\":" << JsonString(error)
                   << "}\n";
        }
        return kExitFailure;
    }
    if (json) {
        PrintJson(path, layout, fd.Get(), io.out);
    } else {
        PrintText(path, layout, fd.Get(), io.out);
    }
    // Only the layout decides here: an unexpected file type is printed but does not change the
    // status.
    return layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0 ? kExitOk
                                                                                    : kExitProblem;
}

int RunVerify(const Arguments& parsed, const Streams& io) {
    const bool json = parsed.Has("--json");
    return ForEachBank(parsed, io, false,
                       [&](const std::string& path) { return VerifyBank(path, json, io); });
}

} // namespace

// SIZE_MAX sets no upper limit on the number of banks, while at least one must be given.
const Command kVerifyCommand{
    .name = "verify",
    .operands = "BANK...",
    .fewest = 1,
    .most = SIZE_MAX,
    .operandError = "expects at least one BANK",
    .summary = "checks that each BANK is well-formed",
    .description = kDescription,
    .options = {Flag("--json", 0,
                     "one JSON object per bank: \"bank\", \"verdict\", \"complete\", "
                     "\"samples\" (whole),\n\"bytes\", \"type\" and, for a bank that is not "
                     "well-formed, \"problem\" (offset,\nthe tag found there, text; for a bank "
                     "cut short, words and wholeEnd); for\na BANK that cannot be read, "
                     "\"error\"")},
    .run = RunVerify,
};

} // namespace qorbank
