// qorbank repair: completes a bank that was cut short, as closing it would have.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BankFormat.h"
#include "BankReader.h"
#include "BankText.h"
#include "Cli.h"
#include "FileType.h"
#include "Text.h"
#include "UniqueFd.h"
#include "Writers.h"

namespace qorbank {

namespace {

constexpr const char* kHelp = R"(Usage: qorbank repair BANK
Completes a bank that was never closed (the program or the machine died while it was built):
keeps every whole sample, drops a partial last one, writes the end record and gives the file
its type. Bytes after the end record are removed. A well-formed bank is left as it is (it gets
its type if it lacks it). A bank damaged otherwise is not changed; 'qorbank verify' says where.

Exit status: 0 when BANK is now well-formed, 1 when it is damaged and was left alone, 2 when it
cannot be read or written.

  --help   this text
)";

bool WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
             std::string& error) {
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, off_t(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            error = std::strerror(errno);
            return false;
        }
        data += done;
        size -= std::size_t(done);
        offset += std::uint64_t(done);
    }
    return true;
}

// Ends the bank at wholeEnd: the end record goes over what follows before the file is cut, so
// that a repair cut short itself leaves a complete bank with stray bytes after it.
bool Complete(int fd, std::uint64_t wholeEnd, std::string& error) {
    if (wholeEnd == 0 && !WriteAt(fd, 0, bank::kHeader.data(), bank::kHeader.size(), error)) {
        return false;
    }
    const std::uint64_t at = wholeEnd == 0 ? bank::kHeaderBytes : wholeEnd;
    const auto end = bank::FixedRecord(bank::kBankEndTag, 0);
    if (!WriteAt(fd, at, end.data(), end.size(), error)) {
        return false;
    }
    if (::ftruncate(fd, off_t(at + end.size())) != 0 || ::fsync(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string Bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string Samples(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

} // namespace

int RepairCommand(const std::vector<std::string>& args, const Streams& io) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(args, {}, parsed, error)) {
        return UsageError(io, "repair", error);
    }
    if (parsed.Has("--help")) {
        io.out << kHelp;
        return kExitOk;
    }
    if (parsed.operands.size() != 1) {
        return UsageError(io, "repair", "expects one BANK");
    }
    const std::string& path = parsed.operands[0];
    const std::string shown = Printable(path);

    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    bank::Layout layout;
    if (!fd) {
        ReportError(io, "repair", path, std::strerror(errno));
        return kExitFailure;
    }
    if (!LockBank(io, "repair", path, fd.Get())) {
        return kExitFailure;
    }
    if (!bank::ScanBank(fd.Get(), layout, error)) {
        ReportError(io, "repair", path, error);
        return kExitFailure;
    }

    std::string done;
    switch (layout.verdict) {
    case bank::Verdict::WellFormed:
        if (layout.trailingBytes == 0) {
            done = "well-formed";
            break;
        }
        if (::ftruncate(fd.Get(), off_t(layout.endRecord + bank::kRecordHeadBytes)) != 0 ||
            ::fsync(fd.Get()) != 0) {
            ReportError(io, "repair", path, std::strerror(errno));
            return kExitFailure;
        }
        done = "removed the " + Bytes(layout.trailingBytes) + " after the end record";
        break;
    case bank::Verdict::Damaged: {
        // A file system that lost the last writes may leave zeros where they belonged: that is
        // a bank cut short too.
        bool zero = false;
        if (!bank::ZeroFrom(fd.Get(), layout.problemOffset, layout.fileSize, zero, error)) {
            ReportError(io, "repair", path, error);
            return kExitFailure;
        }
        if (!zero) {
            ReportError(io, "repair", path,
                        Diagnosis(layout) + "; only a bank cut short can be repaired, so it "
                                            "was left as it was");
            return kExitProblem;
        }
        [[fallthrough]];
    }
    case bank::Verdict::CutShort: {
        const std::uint64_t dropped = layout.fileSize - layout.wholeEnd;
        if (!Complete(fd.Get(), layout.wholeEnd, error)) {
            ReportError(io, "repair", path, error);
            return kExitFailure;
        }
        done = "completed with " + Samples(layout.samples.size());
        if (layout.wholeEnd == 0) {
            done += " (its header was rewritten)";
        } else if (dropped > 0) {
            done += "; dropped the " + Bytes(dropped) + " after offset " +
                    std::to_string(layout.wholeEnd) + ", where the last whole part ends";
        }
        break;
    }
    }
    if (fd.Close() != 0) {
        ReportError(io, "repair", path, std::strerror(errno));
        return kExitFailure;
    }

    const bool untouched = layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0;
    if (FileTypeOf(path) == bank::kFileType) {
        done += untouched ? "; nothing to repair" : "";
    } else if (const std::string failed = GiveBankType(path); failed.empty()) {
        done += "; gave it its file type " + std::string(bank::kFileType);
    } else {
        io.out << shown << ": " << done << "\n";
        ReportError(io, "repair", path, "cannot set its file type: " + failed);
        return kExitFailure;
    }
    io.out << shown << ": " << done << "\n";
    return kExitOk;
}

} // namespace qorbank
