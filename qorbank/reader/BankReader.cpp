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

// Positioned reads through a window of the file, so that the small records of a bank cost one
// read for many of them, not one each.
class Window {
public:
    Window(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    // size bytes at offset, which the caller has checked lie inside the file.
    bool Read(std::uint64_t offset, void* data, std::size_t size, std::string& error) {
        if (size > kBytes) {
            return ReadExactly(fd_, offset, data, size, error);
        }
        if (offset < start_ || offset + size > start_ + held_) {
            held_ = std::size_t(std::min<std::uint64_t>(kBytes, fileSize_ - offset));
            start_ = offset;
            if (!ReadExactly(fd_, offset, bytes_.data(), held_, error)) {
                held_ = 0;
                return false;
            }
        }
        std::memcpy(data, bytes_.data() + (offset - start_), size);
        return true;
    }

private:
    static constexpr std::size_t kBytes = 64 * 1024;
    int fd_;
    std::uint64_t fileSize_;
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kBytes);
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

// The 8 bytes at offset as a number; the caller has checked they lie inside the file.
bool Int64At(Window& window, std::uint64_t offset, std::int64_t& value, std::string& error) {
    std::uint8_t bytes[kFieldBytes];
    if (!window.Read(offset, bytes, sizeof bytes, error)) {
        return false;
    }
    value = DecodeInt64(bytes);
    return true;
}

// Reads the records of a sample from its name record at at on, checking each length against
// the file's size before it is used. Sets sample.end to 0 when they do not make a whole sample.
class RecordsAt {
public:
    RecordsAt(Window& window, std::uint64_t fileSize) : window_(window), fileSize_(fileSize) {}

    bool Read(std::uint64_t at, Sample& sample, std::string& error) {
        sample = Sample{};
        std::uint64_t nameLength = 0;
        std::uint64_t soundLength = 0;
        const std::uint64_t sound = at + kRecordHeadBytes;
        if (!Head(at, kSampleNameTag, nameLength) ||
            !Head(sound + nameLength, kSampleDataTag, soundLength) ||
            soundLength % kFrameBytes != 0) {
            return Answer(error);
        }
        const std::uint64_t end = sound + nameLength + kRecordHeadBytes + soundLength;
        std::int64_t tag = 0;
        std::int64_t value = 0;
        if (!Fits(end, kRecordHeadBytes) || !Number(end, tag) ||
            !Number(end + kFieldBytes, value) || tag != kSampleEndTag || value != 0) {
            return Answer(error);
        }
        sample.begin = at >= kRecordHeadBytes ? at - kRecordHeadBytes : 0;
        sample.nameLength = nameLength;
        sample.name.resize(std::size_t(std::min(nameLength, kNameKept)));
        if (!window_.Read(sound, sample.name.data(), sample.name.size(), error_)) {
            return Answer(error);
        }
        sample.soundOffset = sound + nameLength + kRecordHeadBytes;
        sample.soundLength = soundLength;
        sample.end = end + kRecordHeadBytes;
        return true;
    }

private:
    bool Fits(std::uint64_t offset, std::uint64_t size) const {
        return offset <= fileSize_ && size <= fileSize_ - offset;
    }
    bool Number(std::uint64_t offset, std::int64_t& value) {
        return Int64At(window_, offset, value, error_);
    }
    // A variable record's head with this tag and a length that fits in the file after it.
    bool Head(std::uint64_t at, std::int64_t tag, std::uint64_t& length) {
        std::int64_t found = 0;
        std::int64_t value = 0;
        if (!Fits(at, kRecordHeadBytes) || !Number(at, found) || !Number(at + kFieldBytes, value) ||
            found != tag || value < 0 || !Fits(at + kRecordHeadBytes, std::uint64_t(value))) {
            return false;
        }
        length = std::uint64_t(value);
        return true;
    }
    // No whole sample here: an answer, unless a read failed.
    bool Answer(std::string& error) {
        if (error_.empty()) {
            return true;
        }
        error = error_;
        return false;
    }

    Window& window_;
    std::uint64_t fileSize_;
    std::string error_;
};

// The next part of the file from offset on that holds data, as [begin, end); begin is
// fileSize when there is none. File systems that cannot tell holes answer all of it.
void NextData(int fd, std::uint64_t offset, std::uint64_t fileSize, std::uint64_t& begin,
              std::uint64_t& end) {
    begin = offset;
    end = fileSize;
    const off_t data = ::lseek(fd, off_t(offset), SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO) {
            begin = fileSize; // only a hole is left
        }
        return;
    }
    begin = std::min(std::uint64_t(data), fileSize);
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole >= 0) {
        end = std::min(std::uint64_t(hole), fileSize);
    }
}

std::string SampleLabel(std::uint64_t index) {
    return "sample " + std::to_string(index);
}

// Walks the records front to back. Each step either moves on or settles the verdict; a
// failed read ends the walk with an error instead.
class Scanner {
public:
    Scanner(int fd, Layout& layout, std::string& error, const SampleSink& each)
        : fd_(fd), window_(fd, layout.fileSize), layout_(layout), error_(error), each_(each) {}

    bool Run() {
        Step step = Header();
        std::uint64_t position = kHeaderBytes;
        for (std::uint64_t index = 1; step == Step::Go; ++index) {
            step = Record(position, index);
        }
        return step != Step::Failed && LookPastTheEnd();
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

    bool Int64At(std::uint64_t offset, std::int64_t& value) {
        return bank::Int64At(window_, offset, value, error_);
    }

    // Only a file that begins with a whole header is a bank, be it cut short or damaged after
    // it: a few bytes that could begin one are no bank yet, and neither is an empty file.
    Step Header() {
        std::uint8_t bytes[kHeaderBytes];
        const auto present = std::size_t(std::min(layout_.fileSize, kHeaderBytes));
        if (!window_.Read(0, bytes, present, error_)) {
            return Step::Failed;
        }
        const auto* mismatch = std::mismatch(bytes, bytes + present, kHeader.begin()).first;
        const auto at = std::size_t(mismatch - bytes);
        if (present == 0) {
            return Damage(0, "not a bank file: it is empty");
        }
        if (at < kFieldBytes && (at < present || present < kFieldBytes)) {
            return Damage(0, "not a bank file");
        }
        if (at < present && at < 2 * kFieldBytes) {
            if (present >= 2 * kFieldBytes) {
                return Damage(0, "not a bank file: the header's length reads " +
                                     std::to_string(DecodeInt64(bytes + kFieldBytes)) + ", not 10");
            }
            return Damage(0, "not a bank file: the header's length is not 10");
        }
        if (at < present) {
            return Damage(0, "not a bank file: the header's payload is not \"QORBANK01\" and a "
                             "zero byte");
        }
        if (present < kHeaderBytes) {
            return Damage(0, "not a bank file: it ends inside the header");
        }
        layout_.wholeEnd = kHeaderBytes;
        return Step::Go;
    }

    // A bank cut short ends in part of a sample, and bytes after an end record are what a
    // repair cut short itself leaves behind: neither holds a whole sample. One that does says
    // the record at fault is damaged instead.
    bool LookPastTheEnd() {
        std::uint64_t from = 0;
        if (layout_.verdict == Verdict::WellFormed && layout_.trailingBytes > 0) {
            from = layout_.endRecord + kRecordHeadBytes;
        } else if (layout_.verdict == Verdict::CutShort) {
            // A length that lies can carry the reading over whole samples: they are looked for
            // from where the partial sample begins, not from where the reading stopped.
            from = layout_.wholeEnd;
        } else {
            return true;
        }
        Sample found;
        if (!FindWholeSample(fd_, from, layout_.fileSize, found, error_)) {
            return false;
        }
        if (found.end == 0) {
            return layout_.verdict != Verdict::CutShort || LookForAClosedEnd();
        }
        const std::string follows = "the records of a whole sample follow from offset " +
                                    std::to_string(found.begin + kRecordHeadBytes);
        if (layout_.verdict == Verdict::WellFormed) {
            Damage(layout_.endRecord, "an end record where the bank goes on: " + follows);
            layout_.endRecord = 0;
            layout_.trailingBytes = 0;
        } else if (found.begin < layout_.problemOffset) {
            Damage(layout_.wholeEnd,
                   SampleLabel(layout_.count + 1) + ": a length in it runs over the records of " +
                       "a whole sample from offset " +
                       std::to_string(found.begin + kRecordHeadBytes) + " (read as it stands: at " +
                       "offset " + std::to_string(layout_.problemOffset) + ", " + layout_.problem +
                       ")");
        } else {
            Damage(layout_.problemOffset, layout_.problem + "; " + follows);
        }
        return true;
    }

    // A bank is written front to back and its end record last, when it is closed: one that
    // ends in an end record after the record at fault was not cut short, that record's length
    // is what is wrong, and the sample it belongs to may be all there.
    bool LookForAClosedEnd() {
        // After the begin record of the partial sample, which the scan has read.
        if (layout_.fileSize < layout_.wholeEnd + 2 * kRecordHeadBytes) {
            return true;
        }
        const std::uint64_t at = layout_.fileSize - kRecordHeadBytes;
        std::int64_t tag = 0;
        std::int64_t value = 0;
        if (!Int64At(at, tag) || !Int64At(at + kFieldBytes, value)) {
            return false;
        }
        if (tag == kBankEndTag && value == 0) {
            std::string problem = layout_.problem;
            const std::size_t past = problem.find(" runs past the end of the file");
            if (past != std::string::npos) {
                problem.erase(past);
                problem += " runs past the end record at offset " + std::to_string(at);
            } else {
                problem += ", but the file ends in an end record at offset " + std::to_string(at);
            }
            Damage(layout_.problemOffset, std::move(problem));
        }
        return true;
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
        if (!window_.Read(at + kRecordHeadBytes, sample.name.data(), sample.name.size(), error_)) {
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
        layout_.count++;
        if (each_) {
            each_(sample);
        }
        if (!each_) {
            layout_.samples.push_back(sample);
        }
        layout_.last = std::move(sample);
        return Step::Go;
    }

    int fd_;
    Window window_;
    Layout& layout_;
    std::string& error_;
    const SampleSink& each_;
};

} // namespace

bool ScanBank(int fd, Layout& layout, std::string& error, const SampleSink& each) {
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
    return Scanner(fd, layout, error, each).Run();
}

bool ReadBank(const std::filesystem::path& path, Layout& layout, std::string& error,
              const SampleSink& each) {
    // O_NONBLOCK: a FIFO given by mistake must not wait for a writer; ScanBank refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool read = ScanBank(fd, layout, error, each);
    ::close(fd);
    return read;
}

bool FindWholeSample(int fd, std::uint64_t from, std::uint64_t fileSize, Sample& found,
                     std::string& error) {
    found = Sample{};
    Window window(fd, fileSize);
    RecordsAt records(window, fileSize);
    // Every name record begins with these bytes, the tag 802; the rest is checked where they
    // are found.
    constexpr std::uint8_t kLead[2] = {std::uint8_t(kSampleNameTag & 0xff),
                                       std::uint8_t(kSampleNameTag >> 8)};
    std::vector<std::uint8_t> chunk(256 * 1024);
    std::uint64_t offset = from;
    while (offset < fileSize) {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        NextData(fd, offset, fileSize, begin, end);
        for (offset = begin; offset < end;) {
            const auto size = std::size_t(std::min<std::uint64_t>(chunk.size(), end - offset));
            if (!ReadExactly(fd, offset, chunk.data(), size, error)) {
                return false;
            }
            for (std::size_t i = 0; i < size; ++i) {
                if (chunk[i] != kLead[0] || (i + 1 < size && chunk[i + 1] != kLead[1])) {
                    continue;
                }
                if (!records.Read(offset + i, found, error)) {
                    return false;
                }
                if (found.end != 0) {
                    return true;
                }
            }
            offset += size;
        }
        offset = std::max(offset, end);
    }
    return true;
}

bool ZeroFrom(int fd, std::uint64_t offset, std::uint64_t fileSize, bool& zero,
              std::string& error) {
    std::uint8_t chunk[64 * 1024];
    zero = false;
    while (offset < fileSize) {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        NextData(fd, offset, fileSize, begin, end);
        for (offset = begin; offset < end;) {
            const auto size = std::size_t(std::min<std::uint64_t>(sizeof chunk, end - offset));
            if (!ReadExactly(fd, offset, chunk, size, error)) {
                return false;
            }
            if (std::any_of(chunk, chunk + size, [](std::uint8_t byte) { return byte != 0; })) {
                return true;
            }
            offset += size;
        }
        offset = std::max(offset, end);
    }
    zero = true;
    return true;
}

} // namespace bank
