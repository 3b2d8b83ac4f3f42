// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank verify: whether a bank is laid out as a bank must be, strictly.
#include "BankText.h"
#include "Cli.h"
#include "FileType.h"
#include "Text.h"

#include "BankFormat.h"
#include "Writers.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Checks the layout of BANK strictly: the header, four records per sample in their order, every
length within the file and a whole number of frames for sounds, one end record and nothing
after it. Says what is wrong and where (byte offsets from the start of the file); a bank
without its end record is reported with its last whole sample.

Exit status: 0 for a well-formed bank, 1 for any fault, 2 when BANK cannot be read.
)";

int RunVerify(const Arguments& parsed, const Streams& io) {
    std::string error;
    const std::string& path = parsed.operands[0];
    NoteWriter(io, "verify", path);
    NoteStalePartials(io, "verify", path);
    bank::Layout layout;
    // Each sample is checked as the scan passes it; none is kept.
    if (!bank::ReadBank(path, layout, error, [](const bank::Sample&) {})) {
        ReportError(io, "verify", path, error);
        return kExitFailure;
    }
    const std::string shown = Printable(path);
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        io.out << shown << ": " << Diagnosis(layout) << "\n";
        return kExitProblem;
    }
    const std::uint64_t count = layout.count;
    io.out << shown << ": well-formed, " << count << (count == 1 ? " sample, " : " samples, ")
           << layout.fileSize << " bytes\n";
    // The type is the file's, not the layout's: copies often lose it, so it only informs.
    const std::string type = FileTypeOf(path);
    if (type != bank::kFileType) {
        io.out << shown << ": note: its file type is ";
        if (type.empty()) {
            io.out << "not set";
        } else {
            io.out << '"' << Printable(type) << '"';
        }
        io.out << ", not " << bank::kFileType << "\n";
    }
    return kExitOk;
}

} // namespace

const Command kVerifyCommand{
    .name = "verify",
    .operands = "BANK",
    .fewest = 1,
    .most = 1,
    .operandError = "expects one BANK",
    .summary = "checks that BANK is well-formed",
    .description = kDescription,
    .options = {},
    .run = RunVerify,
};

} // namespace qorbank
