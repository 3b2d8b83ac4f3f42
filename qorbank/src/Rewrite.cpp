// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rewrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <Errors.h>

#include "BankFormat.h"
#include "BankTarget.h"
#include "BankText.h"
#include "Causes.h"
#include "FileType.h"
#include "Interruption.h"
#include "Io.h"
#include "SampleChoice.h"
#include "Text.h"
#include "Writers.h"

namespace qorbank {

namespace {

// 1 MiB at a time, so memory use does not grow with the length of a sample.
constexpr std::size_t kCopyChunk = 1 << 20;

// Reads at explicit offsets but writes at the current end of the output, so parts from the same
// source can be copied in any order while the output grows front to back. The caller's buffer is
// reused between parts. A length of 2.5 MiB goes in chunks of 1 MiB, 1 MiB and 512 KiB; a length
// of 0 copies nothing and succeeds.
bool Copy(int from, std::uint64_t offset, std::uint64_t length, int to, std::vector<char>& buffer,
          std::string& error) {
    buffer.resize(kCopyChunk);
    while (length > 0) {
        const auto chunk = std::size_t(std::min<std::uint64_t>(buffer.size(), length));
        if (!ReadAllAt(from, offset, buffer.data(), chunk, error) ||
            !WriteAll(to, buffer.data(), chunk, error)) {
            return false;
        }
        offset += chunk;
        length -= chunk;
    }
    return true;
}

// Writes each value with its lowest byte first, whatever the byte order of the machine: 258
// becomes the bytes 2 and 1, then zeros up to kFieldBytes. The cast to unsigned keeps the shift
// free of sign bits.
bool WriteInts(int to, std::initializer_list<std::int64_t> values, std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (const std::int64_t value : values) {
        for (unsigned i = 0; i < bank::kFieldBytes; ++i) {
            bytes.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
        }
    }
    return WriteAll(to, bytes.data(), bytes.size(), error);
}

// The header, the parts and the end record, front to back. A part that keeps its name is its
// four records as they are, byte for byte; a renamed one gets new begin and name records and
// keeps its sound and end records.
bool WriteBank(int to, const std::vector<Part>& parts, std::string& error) {
    std::vector<char> buffer;
    if (!WriteAll(to, bank::kHeader.data(), bank::kHeader.size(), error)) {
        return false;
    }
    for (const Part& part : parts) {
        const bank::Sample& sample = *part.sample;
        const int from = part.source->fd.Get();
        if (!part.name) {
            // The range from begin to end covers all records of the sample, so nothing in it needs
            // to be understood here.
            if (!Copy(from, sample.begin, sample.end - sample.begin, to, buffer, error)) {
                return false;
            }
            continue;
        }
        const std::string& name = *part.name;
        // soundOffset points at the sound itself, so its record starts one head earlier. Copying
        // from there to the sample's end keeps the sound's length field and the end record along
        // with the sound.
        const std::uint64_t soundRecord = sample.soundOffset - bank::kRecordHeadBytes;
        // Two records at once: a begin record of length 0, then the head of the name record, whose
        // length must be exactly the bytes that follow it.
        if (!WriteInts(to,
                       {bank::kSampleBeginTag, 0, bank::kSampleNameTag, std::int64_t(name.size())},
                       error) ||
            !WriteAll(to, name.data(), name.size(), error) ||
            !Copy(from, soundRecord, sample.end - soundRecord, to, buffer, error)) {
            return false;
        }
    }
    const auto end = bank::FixedRecord(bank::kBankEndTag, 0);
    return WriteAll(to, end.data(), end.size(), error);
}

// Writes the new bank into the partial file and closes it, so that a failure of the last
// writes shows before the bank takes the target's place.
std::string WritePartial(const std::string& path, const std::vector<Part>& parts) {
    // Without O_CREAT the partial file must already be there, and O_NOFOLLOW refuses a symbolic
    // link in its place. The returned text is empty on success.
    UniqueFd to(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string error;
    if (!to) {
        return std::strerror(errno);
    }
    if (!WriteBank(to.Get(), parts, error)) {
        return error;
    }
    if (::fsync(to.Get()) != 0 || to.Close() != 0) {
        return std::strerror(errno);
    }
    // The type is set while the file is still partial, so the bank has it from the moment it takes
    // its place.
    if (const std::string failed = GiveBankType(path); !failed.empty()) {
        return "cannot set its file type: " + failed;
    }
    return {};
}

} // namespace

// Fills source for a plan: the descriptor stays open in it because WriteBank copies from it later.
// The resolved path is opened, while messages use the name as the user gave it. Returns
// kExitFailure for a file that cannot be read and kExitProblem for a damaged one, each already
// reported.
int OpenSource(const Streams& io, std::string_view command, const std::string& path,
               const std::string& shown, SourceBank& source) {
    source.shown = shown;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the test
    // for a regular file then refuses.
    source.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string error;
    if (!source.fd) {
        ReportError(io, command, shown, std::strerror(errno));
        return kExitFailure;
    }
    struct stat info {};
    if (::fstat(source.fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportError(io, command, shown, "is not a regular file");
        return kExitFailure;
    }
    if (!bank::ScanBank(source.fd.Get(), source.layout, error)) {
        ReportError(io, command, shown, error);
        return kExitFailure;
    }
    const bank::Layout& layout = source.layout;
    // Stray bytes after the end record are refused as well, although the verdict is WellFormed: a
    // rewrite would drop them without a word.
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        ReportError(io, command, shown,
                    Diagnosis(layout) + "; only a complete bank is changed, so it was left as "
                                        "it was (qorbank repair mends what can be mended)");
        return kExitProblem;
    }
    return kExitOk;
}

// Reports a failed choice itself, so callers return a status without another message. The index
// counts from 0 into the layout's samples, and is to be used only after true.
bool FindSample(const Streams& io, std::string_view command, const SourceBank& source,
                const std::string& operand, std::size_t& index) {
    std::string reason;
    if (ChooseSample(source.layout.samples, operand, index, reason)) {
        return true;
    }
    ReportError(io, command, source.shown, reason);
    return false;
}

// Checks the target, opens the partial file, asks the plan for the parts, writes them and commits.
// The plan is called once, and whatever its parts point to must live until this returns. After
// Open, each failure abandons the partial file before returning.
int Rewrite(const Streams& io, std::string_view command, const RewriteTarget& target,
            const Planner& plan) {
    BankTarget bank;
    // A target that must exist is one to be replaced, so its being there is no problem even
    // without force.
    if (const std::string problem = bank.Check(target.shown, target.force || target.mustExist);
        !problem.empty()) {
        ReportError(io, command, target.shown, problem);
        return kExitFailure;
    }
    if (target.mustExist && !bank.Existed()) {
        ReportError(io, command, target.shown, std::strerror(ENOENT));
        return kExitFailure;
    }
    // Interrupted, the partial file goes and the target stays as it was; once the new bank has
    // taken its place, the command finishes as if no signal had come.
    InterruptionGuard interruption([&bank] { return bank.Abandon(); });
    // The status is kept while the removed partial files are noted, because that note is due
    // whether or not Open succeeded.
    const status_t opened = bank.Open();
    NoteRemovedPartials(io, command, target.shown, bank.Folder(), bank.RemovedPartials());
    if (const status_t status = opened; status != B_OK) {
        if (status == B_BUSY) {
            io.err << "qorbank " << command << ": " << Printable(target.shown)
                   << " is open for writing in another program\n";
        } else {
            // A problem with the folder is named in preference to the bare status, since the new
            // bank is made beside the old one.
            const std::string folder = FolderProblem(bank.Path());
            ReportError(io, command, target.shown,
                        folder.empty() ? "cannot write the bank: " + status_text(status)
                                       : "cannot write the new bank beside it: " + folder);
        }
        bank.Abandon();
        return kExitFailure;
    }
    std::vector<Part> parts;
    // No message here: the plan has reported its own failure, and its status becomes the
    // command's.
    if (const int status = plan(bank.Path(), parts); status != kExitOk) {
        bank.Abandon();
        return status;
    }
    // The parts may come from the very bank being replaced, so the new one goes into a separate
    // file and the old bytes stay readable throughout the copy.
    if (const std::string problem = WritePartial(bank.PartialPath(), parts); !problem.empty()) {
        bank.Abandon();
        ReportError(io, command, target.shown,
                    problem + (bank.Existed() ? "; it is left as it was" : ""));
        return kExitFailure;
    }
    if (const status_t status = bank.Commit(); status != B_OK) {
        // The old bank stays unless only the folder's flush failed after the rename.
        bank.Abandon();
        ReportError(io, command, target.shown,
                    "cannot put the new bank in place: " +
                        (status == B_FILE_EXISTS
                             ? std::string("another program created a file there meanwhile; "
                                           "--force replaces it")
                             : status_text(status)));
        return kExitFailure;
    }
    return kExitOk;
}

std::string CountOf(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

} // namespace qorbank
