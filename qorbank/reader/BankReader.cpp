// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BankFormat.h"
#include "Io.h"

namespace bank {

std::uint64_t Sample::Frames() const {
    return soundLength / kFrameBytes;
}

double Sample::Seconds() const {
    return double(Frames()) / double(kFrameRate);
}

namespace {

std::int64_t DecodeInt64(const std::uint8_t* bytes) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(bits);
}

// Reads exactly size bytes at offset; the caller has checked that they lie inside the file.
bool ReadExactly(int fd, std::uint64_t offset, void* data, std::size_t size, std::string& error) {
    return qorbank::ReadAllAt(fd, offset, data, size, error);
}

std::string SampleLabel(std::uint64_t index) {
    return "sample " + std::to_string(index);
}

// Walks the records front to back. Each step either moves on or settles the verdict; a
// failed read ends the walk with an error instead.
class Scanner {
public:
    Scanner(int fd, Layout& layout, std::string& error) : fd_(fd), layout_(layout), error_(error) {}

    bool Run() {
        Step step = Header();
        std::uint64_t position = kHeaderBytes;
        for (std::uint64_t index = 1; step == Step::Go; ++index) {
            step = Record(position, index);
        }
        return step != Step::Failed;
    }

private:
    enum class Step { Go, Done, Failed };

    std::uint64_t Left(std::uint64_t offset) const { return layout_.fileSize - offset; }

    Step Settle(Verdict verdict, std::uint64_t offset, std::string problem) {
        layout_.verdict = verdict;
        layout_.problemOffset = offset;
        layout_.problem = std::move(problem);
        return Step::Done;
    }
    Step Cut(std::uint64_t offset, std::string problem) {
        return Settle(Verdict::CutShort, offset, std::move(problem));
    }
    Step Damage(std::uint64_t offset, std::string problem) {
        return Settle(Verdict::Damaged, offset, std::move(problem));
    }

    // The 8 bytes at offset, which the caller has checked lie inside the file.
    bool Int64At(std::uint64_t offset, std::int64_t& value) {
        std::uint8_t bytes[kFieldBytes];
        if (!ReadExactly(fd_, offset, bytes, sizeof bytes, error_)) {
            return false;
        }
        value = DecodeInt64(bytes);
        return true;
    }

    Step Header() {
        std::uint8_t bytes[kHeaderBytes];
        const auto present = std::size_t(std::min(layout_.fileSize, kHeaderBytes));
        if (!ReadExactly(fd_, 0, bytes, present, error_)) {
            return Step::Failed;
        }
        const auto* mismatch = std::mismatch(bytes, bytes + present, kHeader.begin()).first;
        const auto at = std::size_t(mismatch - bytes);
        if (at < present) {
            if (at < kFieldBytes) {
                if (present >= kFieldBytes) {
                    return Damage(0, "not a bank: it begins with tag " +
                                         std::to_string(DecodeInt64(bytes)) +
                                         ", not the header tag 800");
                }
                return Damage(0, "not a bank: its first bytes are not a bank header");
            }
            if (at < 2 * kFieldBytes) {
                if (present >= 2 * kFieldBytes) {
                    return Damage(0, "the header's length reads " +
                                         std::to_string(DecodeInt64(bytes + kFieldBytes)) +
                                         ", not 10");
                }
                return Damage(0, "the header's length is not 10");
            }
            return Damage(0, "the header's payload is not \"QORBANK01\" and a zero byte");
        }
        if (present < kHeaderBytes) {
            return Cut(0, present == 0 ? "the file is empty" : "the file ends inside the header");
        }
        layout_.wholeEnd = kHeaderBytes;
        return Step::Go;
    }

    // A fixed record with the given tag and the value 0.
    Step Fixed(std::uint64_t at, std::int64_t tag, const std::string& what) {
        std::int64_t value = 0;
        if (Left(at) < kFieldBytes) {
            return Cut(at, "the file ends before " + what);
        }
        if (!Int64At(at, value)) {
            return Step::Failed;
        }
        if (value != tag) {
            return Damage(at, what + ": tag " + std::to_string(value) + " where tag " +
                                  std::to_string(tag) + " belongs");
        }
        if (Left(at + kFieldBytes) < kFieldBytes) {
            return Cut(at, "the file ends inside " + what);
        }
        if (!Int64At(at + kFieldBytes, value)) {
            return Step::Failed;
        }
        if (value != 0) {
            return Damage(at, what + ": value " + std::to_string(value) + ", not 0");
        }
        return Step::Go;
    }

    // The head of a variable record with the given tag; its length lies within the file.
    Step Variable(std::uint64_t at, std::int64_t tag, const std::string& what,
                  std::uint64_t& length) {
        std::int64_t value = 0;
        if (Left(at) < kFieldBytes) {
            return Cut(at, "the file ends before " + what);
        }
        if (!Int64At(at, value)) {
            return Step::Failed;
        }
        if (value != tag) {
            return Damage(at, what + ": tag " + std::to_string(value) + " where tag " +
                                  std::to_string(tag) + " belongs");
        }
        if (Left(at + kFieldBytes) < kFieldBytes) {
            return Cut(at, "the file ends inside " + what);
        }
        if (!Int64At(at + kFieldBytes, value)) {
            return Step::Failed;
        }
        if (value < 0) {
            return Damage(at, what + ": negative length " + std::to_string(value));
        }
        const std::uint64_t room = Left(at + kRecordHeadBytes);
        if (std::uint64_t(value) > room) {
            return Cut(at, what + ": its length " + std::to_string(value) +
                               " runs past the end of the file, which holds " +
                               std::to_string(room) + " more bytes");
        }
        length = std::uint64_t(value);
        return Step::Go;
    }

    // A sample or the end record at position, which moves past it.
    Step Record(std::uint64_t& position, std::uint64_t index) {
        const std::uint64_t at = position;
        if (Left(at) == 0) {
            return Cut(at, index == 1 ? "the file ends after the header"
                                      : "the file ends after sample " + std::to_string(index - 1));
        }
        if (Left(at) < kFieldBytes) {
            return Cut(at, "the file ends inside the tag of the record after " +
                               (index == 1 ? std::string("the header") : SampleLabel(index - 1)));
        }
        std::int64_t tag = 0;
        if (!Int64At(at, tag)) {
            return Step::Failed;
        }
        if (tag == kBankEndTag) {
            const Step step = Fixed(at, kBankEndTag, "the end record");
            if (step != Step::Go) {
                return step;
            }
            layout_.verdict = Verdict::WellFormed;
            layout_.endRecord = at;
            layout_.trailingBytes = Left(at + kRecordHeadBytes);
            return Step::Done;
        }
        if (tag != kSampleBeginTag) {
            return Damage(at, "tag " + std::to_string(tag) +
                                  " where a sample (400) or the end record (402) belongs");
        }
        return SampleAt(position, index);
    }

    Step SampleAt(std::uint64_t& position, std::uint64_t index) {
        const std::string label = SampleLabel(index);
        bank::Sample sample;
        sample.index = index;
        sample.begin = position;

        std::uint64_t at = position;
        Step step = Fixed(at, kSampleBeginTag, "the begin record of " + label);
        if (step != Step::Go) {
            return step;
        }
        at += kRecordHeadBytes;

        step = Variable(at, kSampleNameTag, "the name record of " + label, sample.nameLength);
        if (step != Step::Go) {
            return step;
        }
        sample.name.resize(std::size_t(std::min(sample.nameLength, kNameKept)));
        if (!ReadExactly(fd_, at + kRecordHeadBytes, sample.name.data(), sample.name.size(),
                         error_)) {
            return Step::Failed;
        }
        at += kRecordHeadBytes + sample.nameLength;

        const std::string sound = "the sound record of " + label;
        step = Variable(at, kSampleDataTag, sound, sample.soundLength);
        if (step != Step::Go) {
            return step;
        }
        if (sample.soundLength % kFrameBytes != 0) {
            return Damage(at, sound + ": length " + std::to_string(sample.soundLength) +
                                  " is not a whole number of 4-byte frames");
        }
        sample.soundOffset = at + kRecordHeadBytes;
        at = sample.soundOffset + sample.soundLength;

        step = Fixed(at, kSampleEndTag, "the end record of " + label);
        if (step != Step::Go) {
            return step;
        }
        sample.end = at + kRecordHeadBytes;

        position = sample.end;
        layout_.wholeEnd = sample.end;
        layout_.samples.push_back(std::move(sample));
        return Step::Go;
    }

    int fd_;
    Layout& layout_;
    std::string& error_;
};

} // namespace

bool ScanBank(int fd, Layout& layout, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
        return false;
    }
    layout = Layout{};
    layout.fileSize = std::uint64_t(info.st_size);
    return Scanner(fd, layout, error).Run();
}

bool ReadBank(const std::filesystem::path& path, Layout& layout, std::string& error) {
    // O_NONBLOCK: a FIFO given by mistake must not wait for a writer; ScanBank refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool read = ScanBank(fd, layout, error);
    ::close(fd);
    return read;
}

bool ZeroFrom(int fd, std::uint64_t offset, std::uint64_t fileSize, bool& zero,
              std::string& error) {
    std::uint8_t chunk[64 * 1024];
    zero = false;
    while (offset < fileSize) {
        const auto size = std::size_t(std::min<std::uint64_t>(sizeof chunk, fileSize - offset));
        if (!ReadExactly(fd, offset, chunk, size, error)) {
            return false;
        }
        if (std::any_of(chunk, chunk + size, [](std::uint8_t byte) { return byte != 0; })) {
            return true;
        }
        offset += size;
    }
    zero = true;
    return true;
}

} // namespace bank
