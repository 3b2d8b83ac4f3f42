// SPDX-License-Identifier: GPL-3.0-or-later
#include "Salvage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BankFormat.h"
#include "BankReader.h"
#include "BankText.h"
#include "FileType.h"
#include "Io.h"
#include "Text.h"
#include "UniqueFd.h"

namespace qorbank {

namespace {

// Copies samples into the new bank: each gets a begin record of its own, since a sample found
// past the damage may be the one whose begin record was hit, and the rest of its bytes as
// stored (the name whole, however long).
class Copier {
public:
    // Borrows both descriptors and closes neither. The output is written at its current position,
    // so Header must come first, then Add for each sample, then End. A failed call leaves its
    // reason in error_.
    Copier(int bank, int out) : bank_(bank), out_(out) {}

    bool Header() { return Write(bank::kHeader.data(), bank::kHeader.size()); }
    bool Add(const bank::Sample& sample) {
        const auto begin = bank::FixedRecord(bank::kSampleBeginTag, 0);
        // Skips the stored begin record, which the fresh one replaces. For a sample from 100 to
        // 900, the bytes from 100 + kRecordHeadBytes up to 900 are copied.
        const std::uint64_t from = sample.begin + bank::kRecordHeadBytes;
        if (!Write(begin.data(), begin.size()) ||
            !CopyRange(bank_, from, sample.end - from, out_, error_)) {
            return false;
        }
        ++count_;
        return true;
    }
    bool End() {
        const auto end = bank::FixedRecord(bank::kBankEndTag, 0);
        if (!Write(end.data(), end.size())) {
            return false;
        }
        // Flushed before the new bank is announced, so that write errors that show late still fail
        // the salvage.
        if (::fsync(out_) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }
    std::uint64_t Count() const { return count_; }
    const std::string& Error() const { return error_; }

private:
    bool Write(const void* data, std::size_t size) { return WriteAll(out_, data, size, error_); }

    int bank_;
    int out_;
    std::uint64_t count_ = 0;
    std::string error_;
};

// The name of the sample whose records begin at offset, when its name record is still whole
// before limit.
std::string NameAt(int fd, std::uint64_t offset, std::uint64_t limit) {
    std::uint8_t head[bank::kRecordHeadBytes];
    std::string error;
    // The name record is looked for one record head past offset, whether or not the begin record
    // in front of it is intact.
    const std::uint64_t at = offset + bank::kRecordHeadBytes;
    // at is held against limit first because the subtraction is unsigned and would wrap to a huge
    // number if at lay beyond it.
    if (at > limit || limit - at < sizeof head || !ReadAllAt(fd, at, head, sizeof head, error)) {
        return {};
    }
    // Reads the i-th 8-byte field of the head, lowest byte first: starting from the highest byte,
    // the bytes 2, 1 and six zeros give 258.
    const auto field = [&](int i) {
        std::uint64_t value = 0;
        for (int b = 7; b >= 0; --b) {
            value = (value << 8) | head[i * 8 + b];
        }
        return value;
    };
    const std::uint64_t length = field(1);
    // The length comes from a damaged region and may be anything. kNameKept bounds the memory
    // taken for it, and comparing with what is left before limit, instead of adding to at, cannot
    // overflow.
    if (field(0) != std::uint64_t(bank::kSampleNameTag) || length > bank::kNameKept ||
        length > limit - at - sizeof head) {
        return {};
    }
    std::string name(std::size_t(length), '\0');
    if (!ReadAllAt(fd, at + sizeof head, name.data(), name.size(), error)) {
        return {};
    }
    return name;
}

// Whether an end record, and nothing else, lies from offset to the end of the file.
bool EndRecordAt(int fd, std::uint64_t offset, std::uint64_t fileSize) {
    const auto end = bank::FixedRecord(bank::kBankEndTag, 0);
    std::uint8_t bytes[bank::kRecordHeadBytes];
    std::string error;
    // The size must match exactly, so an end record with anything after it does not count. A read
    // error counts as no end record.
    return fileSize - offset == sizeof bytes && ReadAllAt(fd, offset, bytes, sizeof bytes, error) &&
           std::memcmp(bytes, end.data(), sizeof bytes) == 0;
}

class Salvager {
public:
    Salvager(const std::string& path, const std::string& out, const Streams& io)
        : path_(path), out_(out), io_(io) {}

    int Run() {
        UniqueFd bank(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!bank) {
            return Fail(path_, std::strerror(errno));
        }
        // The new bank is a new file: whatever has the name already is kept.
        UniqueFd out(::open(out_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out) {
            return Fail(out_, errno == EEXIST ? "exists already; salvage writes a new file"
                                              : std::strerror(errno));
        }
        Copier copier(bank.Get(), out.Get());
        int status = Copy(bank.Get(), copier);
        // Closed before the result is judged, so an error at the close still removes the new file
        // below.
        if (status == kExitOk && out.Close() != 0) {
            status = Fail(out_, std::strerror(errno));
        }
        // O_EXCL made sure that this run created the file, so removing it destroys nothing that
        // was there before. This also covers a bank with nothing to salvage.
        if (status != kExitOk) {
            ::unlink(out_.c_str());
            return status;
        }
        // A missing file type is reported but does not change the exit status: the samples are
        // already written and flushed.
        if (const std::string failed = GiveBankType(out_); !failed.empty()) {
            ReportError(io_, "repair", out_, "cannot set its file type: " + failed);
        }
        io_.out << Printable(out_) << ": a new bank of " << copier.Count()
                << (copier.Count() == 1 ? " sample" : " samples") << " from " << Printable(path_)
                << (lost_ == 0 ? ", all of them" : "") << "\n";
        return lost_ == 0 ? kExitOk : kExitProblem;
    }

private:
    int Fail(const std::string& file, const std::string& reason) {
        ReportError(io_, "repair", file, reason);
        return kExitFailure;
    }

    int Copy(int fd, Copier& copier) {
        if (!copier.Header()) {
            return Fail(out_, copier.Error());
        }
        bank::Layout layout;
        std::string error;
        bool copied = true;
        // The callback cannot stop the scan. Once an Add has failed, copied keeps later samples
        // from being written after a torn one and keeps the first error for the message.
        const bool read = bank::ScanBank(fd, layout, error, [&](const bank::Sample& sample) {
            copied = copied && copier.Add(sample);
        });
        if (!read) {
            return Fail(path_, error);
        }
        if (!copied) {
            return Fail(out_, copier.Error());
        }
        // No whole part means that the header is not whole either, so the file is not searched for
        // samples.
        if (layout.wholeEnd == 0) {
            ReportError(io_, "repair", path_, Diagnosis(layout) + "; nothing to salvage");
            return kExitProblem;
        }
        // The search starts at wholeEnd, behind the samples the scan has already passed to the
        // copier, so none of them is copied twice.
        if (layout.verdict != bank::Verdict::WellFormed &&
            !Resynchronise(fd, layout.wholeEnd, layout.fileSize, copier)) {
            return kExitFailure;
        }
        return copier.End() ? kExitOk : Fail(out_, copier.Error());
    }

    // Past the damage, sample after sample wherever whole ones are found again.
    bool Resynchronise(int fd, std::uint64_t position, std::uint64_t fileSize, Copier& copier) {
        // At each turn, everything before position is either copied or reported lost. With
        // position 500 in a file of 2000 bytes and a whole sample from 800 to 1200, bytes 500 to
        // 800 are lost, the sample is copied and position becomes 1200. If nothing more is found,
        // 1200 to 2000 is lost too.
        for (;;) {
            bank::Sample found;
            std::string error;
            if (!bank::FindWholeSample(fd, position, fileSize, found, error)) {
                Fail(path_, error);
                return false;
            }
            // A found.end of 0 means that no whole sample is left, so the gap runs to the end of
            // the file.
            const std::uint64_t until = found.end == 0 ? fileSize : found.begin;
            // A sample that starts right at position leaves no gap, and a tail that is just the
            // end record is no loss, since the new bank gets its own.
            if (until > position && !(found.end == 0 && EndRecordAt(fd, position, fileSize))) {
                Lost(fd, position, until);
            }
            if (found.end == 0) {
                return true;
            }
            if (!copier.Add(found)) {
                Fail(out_, copier.Error());
                return false;
            }
            position = found.end;
        }
    }

    void Lost(int fd, std::uint64_t from, std::uint64_t until) {
        // Counts gaps, not samples: one gap may have held several. Run tests just whether it is 0.
        ++lost_;
        // A name record that reaches past the lost bytes is no name of theirs.
        const std::string name = NameAt(fd, from, until);
        io_.out << Printable(path_) << ": lost the bytes from offset " << from << " to " << until
                << ": no whole sample";
        if (!name.empty()) {
            io_.out << " (they begin with a part of the sample \"" << Printable(name) << "\")";
        }
        io_.out << "\n";
    }

    // These are references to the caller's objects, which suits the temporary Salvager in Salvage:
    // it is gone before its arguments are.
    const std::string& path_;
    const std::string& out_;
    const Streams& io_;
    std::uint64_t lost_ = 0;
};

} // namespace

int Salvage(const std::string& path, const std::string& out, const Streams& io) {
    return Salvager(path, out, io).Run();
}

} // namespace qorbank
