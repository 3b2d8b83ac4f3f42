// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank repair: completes a bank that was cut short, as closing it would have.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BankFormat.h"
#include "BankReader.h"
#include "BankText.h"
#include "Causes.h"
#include "Cli.h"
#include "FileType.h"
#include "Io.h"
#include "Salvage.h"
#include "Text.h"
#include "UniqueFd.h"
#include "Writers.h"

namespace qorbank {

namespace {

constexpr const char* kDescription = R"(
Completes a bank that was never closed (the program or the machine died while it was built):
keeps every whole sample, drops a partial last one, writes the end record and gives the file
its type. Bytes after the end record that hold no whole sample are removed. A well-formed bank
is left as it is (it gets its type if it lacks it). A bank damaged otherwise, and a file that
is not a bank, are not changed: repair says where the damage is.

With --salvage OUT, BANK is only read: OUT, a new file, becomes a bank of every sample of BANK
that can still be read whole, found again past any damage, and repair says what was lost.

Exit status: 0 when BANK is now well-formed (with --salvage: when nothing was lost), 1 when it
is damaged and was left alone (when something was lost), 2 when it cannot be read or written.
)";

// Ends the bank at wholeEnd: the end record goes over what follows before the file is cut, so
// that a repair cut short itself leaves a complete bank with stray bytes after it.
bool Complete(int fd, std::uint64_t wholeEnd, std::string& error) {
    // An offset of 0 means that not even the header is whole: it is written anew and the end
    // record follows directly, which makes a bank without samples.
    if (wholeEnd == 0 && !WriteAllAt(fd, 0, bank::kHeader.data(), bank::kHeader.size(), error)) {
        return false;
    }
    const std::uint64_t at = wholeEnd == 0 ? bank::kHeaderBytes : wholeEnd;
    const auto end = bank::FixedRecord(bank::kBankEndTag, 0);
    if (!WriteAllAt(fd, at, end.data(), end.size(), error)) {
        return false;
    }
    // The cut comes after the end record is written, and fsync after both, so true is returned
    // only once the new length and the record have been flushed.
    if (::ftruncate(fd, off_t(at + end.size())) != 0 || ::fsync(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string Bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string Samples(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

// What a repair did, in words, or why it could not: its exit status unless it went well.
struct Outcome {
    int status = kExitOk;
    std::string done;
    std::string error;
};

// For calls that failed, with status 2; damage that was left alone is returned as kExitProblem
// instead, which scripts can tell apart.
Outcome Failed(std::string error) {
    return {kExitFailure, {}, std::move(error)};
}

// Touches the file only when bytes follow the end record. That record is a head with no content,
// so the file is cut right after its head.
Outcome RepairWellFormed(int fd, const bank::Layout& layout) {
    if (layout.trailingBytes == 0) {
        return {kExitOk, "well-formed", {}};
    }
    if (::ftruncate(fd, off_t(layout.endRecord + bank::kRecordHeadBytes)) != 0 ||
        ::fsync(fd) != 0) {
        return Failed(std::strerror(errno));
    }
    return {kExitOk, "removed the " + Bytes(layout.trailingBytes) + " after the end record", {}};
}

// Keeps everything up to wholeEnd and lets Complete end the bank there. With a file of 1,000 bytes
// and wholeEnd at 900, the message speaks of 100 dropped bytes after offset 900.
Outcome RepairCutShort(int fd, const bank::Layout& layout) {
    const std::uint64_t dropped = layout.fileSize - layout.wholeEnd;
    std::string error;
    if (!Complete(fd, layout.wholeEnd, error)) {
        return Failed(error);
    }
    std::string done = "completed with " + Samples(layout.count);
    if (layout.wholeEnd == 0) {
        done += " (its header was rewritten)";
    } else if (dropped > 0) {
        done += "; dropped the " + Bytes(dropped) + " after offset " +
                std::to_string(layout.wholeEnd) + ", where the last whole part ends";
    }
    return {kExitOk, done, {}};
}

// Refuses to write unless the damage turns out to be a tail of zeros; the file is then handled as
// one cut short.
Outcome RepairDamaged(int fd, const bank::Layout& layout) {
    // Comes before the test for zeros: with no whole part at the start there is nothing to keep,
    // and completing the file would replace its whole content with an empty bank.
    if (layout.wholeEnd == 0) {
        return {kExitProblem, {}, Diagnosis(layout) + "; it was left as it was"};
    }
    // A file system that lost the last writes may leave zeros where they belonged: that is a
    // bank cut short too.
    bool zero = false;
    std::string error;
    // Looks from the problem to the end of the file: one byte that is not zero there may belong to
    // a sample that can still be saved, and cutting would lose it.
    if (!bank::ZeroFrom(fd, layout.problemOffset, layout.fileSize, zero, error)) {
        return Failed(error);
    }
    if (!zero) {
        return {kExitProblem,
                {},
                Diagnosis(layout) + "; only a bank cut short can be repaired, so it was left as "
                                    "it was ('qorbank repair --salvage OUT BANK' copies every "
                                    "whole sample into a new bank OUT)"};
    }
    return RepairCutShort(fd, layout);
}

// Hands over by the scan's verdict. The return after the switch serves a value outside the
// enumeration and changes nothing in the file.
Outcome Repair(int fd, const bank::Layout& layout) {
    switch (layout.verdict) {
    case bank::Verdict::WellFormed:
        return RepairWellFormed(fd, layout);
    case bank::Verdict::CutShort:
        return RepairCutShort(fd, layout);
    case bank::Verdict::Damaged:
        return RepairDamaged(fd, layout);
    }
    return Failed("unknown verdict");
}

// Runs in a fixed order: open, lock, scan, repair, close, and the file type last. A failure at any
// step is reported and ends the command, so a type is given only to a bank whose repair went well.
int RunRepair(const Arguments& parsed, const Streams& io) {
    const std::string& path = parsed.operands[0];
    // Leaves before BANK is opened for writing, since with this option it is only read.
    if (parsed.Has("--salvage")) {
        return Salvage(path, parsed.Value("--salvage"), io);
    }
    const std::string shown = Printable(path);

    NoteStalePartials(io, "repair", path);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    bank::Layout layout;
    std::string error;
    if (!fd) {
        // A bank missing under its name but being built by another program gets its own message,
        // which tells more than that the file does not exist.
        if (errno == ENOENT && BeingBuilt(path)) {
            io.err << "qorbank repair: " << Printable(path)
                   << " is open for writing in another program\n";
            return kExitFailure;
        }
        ReportError(io, "repair", path, Refined(path, std::strerror(errno)));
        return kExitFailure;
    }
    // Locked before the scan, because the offsets found there decide where Complete writes and
    // cuts; a bank that grew in between would lose what was added.
    if (!LockBank(io, "repair", path, fd.Get())) {
        return kExitFailure;
    }
    NotePartial(io, "repair", path);
    // No sample is kept: the scan's verdict and the last whole sample are all a repair needs.
    if (!bank::ScanBank(fd.Get(), layout, error, [](const bank::Sample&) {})) {
        ReportError(io, "repair", path, error);
        return kExitFailure;
    }
    Outcome outcome = Repair(fd.Get(), layout);
    if (outcome.status != kExitOk) {
        ReportError(io, "repair", path, outcome.error);
        return outcome.status;
    }
    // Closed by hand rather than by the destructor, so that an error that shows only on closing is
    // still reported.
    if (fd.Close() != 0) {
        ReportError(io, "repair", path, std::strerror(errno));
        return kExitFailure;
    }

    // Tells a bank that needed nothing from one that lost trailing bytes, since both have the
    // verdict WellFormed; only the first may be called "nothing to repair".
    const bool untouched = layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0;
    if (FileTypeOf(path) == bank::kFileType) {
        outcome.done += untouched ? "; nothing to repair" : "";
    } else if (const std::string failed = GiveBankType(path); failed.empty()) {
        outcome.done += "; gave it its file type " + std::string(bank::kFileType);
    } else {
        // The repair is already done by now, so it is printed on standard output even though the
        // missing type makes the command fail.
        io.out << shown << ": " << outcome.done << "\n";
        ReportError(io, "repair", path, "cannot set its file type: " + failed);
        return kExitFailure;
    }
    io.out << shown << ": " << outcome.done << "\n";
    return kExitOk;
}

} // namespace

// One operand also with the option, whose value is the new bank: BANK stays the operand in both
// uses.
const Command kRepairCommand{
    .name = "repair",
    .operands = "BANK",
    .fewest = 1,
    .most = 1,
    .operandError = "expects one BANK",
    .summary = "completes a bank that was cut short",
    .description = kDescription,
    .options = {Valued("--salvage", "OUT",
                       "write the samples that can be read whole into\nOUT, a new bank; BANK is "
                       "left as it is")},
    .run = RunRepair,
};

} // namespace qorbank
