// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the bank reader and the commands built on it: each input is a file that ScanBank,
// `qorbank verify`, `qorbank list` (plain and --json) and `qorbank repair` (on a copy) take in
// turn. Beyond what the sanitizers catch, the answers are checked against the bytes: every
// sample the reader reports is four true records laid end to end from the header on, a bank
// is well formed exactly when an end record follows them, verify agrees, and repair keeps
// every whole sample and leaves a well-formed bank, or changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BankFormat.h"
#include "BankReader.h"
#include "Cli.h"

namespace {

// Set once, before the first input. Inputs then reuse the same two file names in it, each
// overwriting the last.
std::string folder;

// Aborting, rather than returning an error, is what makes the fuzzer record the current input as a
// crash.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "reader fuzzer: %s\n", what);
    std::abort();
}

void Require(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// O_TRUNC matters because the path is reused: after a longer input, its tail would otherwise stay
// behind the new bytes.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Require(fd >= 0, "cannot write the input file");
    size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again. Size 0 skips the loop
    // and leaves an empty file.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        Require(n > 0, "cannot write the input file");
        done += size_t(n);
    }
    ::close(fd);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot read a file back");
    uint8_t buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// Returns ScanBank's own answer, so the caller decides what a failed scan means; only a failed
// open aborts here.
bool Scan(const std::string& path, bank::Layout& layout) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot open a file");
    std::string error;
    const bool read = bank::ScanBank(fd, layout, error);
    ::close(fd);
    return read;
}

// The bytes, read the plain way: little-endian 64-bit fields at offsets within the input.
class Bytes {
public:
    // Keeps the pointer without copying, so the input must outlive this object.
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const { return size_; }
    bool Has(uint64_t offset, uint64_t count) const {
        // Counts come from the input and can be huge, so offset + count could wrap. Testing offset
        // first keeps the subtraction from going below zero: with size 100, offset 96 and count
        // 16, 16 <= 4 fails.
        return offset <= size_ && count <= size_ - offset;
    }
    // Checks no bounds: callers must know from Has that 8 bytes lie at offset.
    int64_t At(uint64_t offset) const {
        uint64_t bits = 0;
        // Goes from the highest byte down: 10 27 followed by six zero bytes (hex) gives 0x2710,
        // which is 10000.
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | data_[offset + uint64_t(i)];
        }
        return int64_t(bits);
    }
    // True for a record that is only a tag and a zero length. Has comes first, so that At stays
    // inside the input.
    bool Fixed(uint64_t offset, int64_t tag) const {
        return Has(offset, 16) && At(offset) == tag && At(offset + 8) == 0;
    }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A whole sample at offset, as the format lays it out; its end, or 0.
uint64_t WholeSampleAt(const Bytes& bytes, uint64_t at) {
    if (!bytes.Fixed(at, bank::kSampleBeginTag) || !bytes.Has(at + 16, 16) ||
        bytes.At(at + 16) != bank::kSampleNameTag) {
        return 0;
    }
    const int64_t nameLength = bytes.At(at + 24);
    // Once the name is known to fit, the sum below cannot wrap or pass the end of the input.
    if (nameLength < 0 || !bytes.Has(at + 32, uint64_t(nameLength))) {
        return 0;
    }
    // No padding follows the name. With at 100, a 5-byte name and 8 bytes of sound, the name
    // starts at 132, the data record at 137, the sound at 153 and the end record at 161; the
    // result is 177.
    const uint64_t data = at + 32 + uint64_t(nameLength);
    if (!bytes.Has(data, 16) || bytes.At(data) != bank::kSampleDataTag) {
        return 0;
    }
    const int64_t soundLength = bytes.At(data + 8);
    if (soundLength < 0 || soundLength % 4 != 0 || !bytes.Has(data + 16, uint64_t(soundLength))) {
        return 0;
    }
    const uint64_t end = data + 16 + uint64_t(soundLength);
    // 0 cannot be mistaken for an end, as even a sample with no name and no sound takes 64 bytes.
    return bytes.Fixed(end, bank::kSampleEndTag) ? end + 16 : 0;
}

// Offsets count as much as names, so a sample that was moved is a difference too.
bool SameSamples(const bank::Layout& a, const bank::Layout& b) {
    if (a.samples.size() != b.samples.size()) {
        return false;
    }
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const auto& x = a.samples[i];
        const auto& y = b.samples[i];
        if (x.begin != y.begin || x.end != y.end || x.name != y.name ||
            x.soundOffset != y.soundOffset || x.soundLength != y.soundLength) {
            return false;
        }
    }
    return true;
}

// Follows the reported samples with its own position, at, which moves only to ends that
// WholeSampleAt worked out from the bytes, never to a reported one.
void CheckLayout(const Bytes& bytes, const bank::Layout& layout) {
    Require(layout.fileSize == bytes.Size(), "the file size is wrong");
    const bool header = bytes.Has(0, bank::kHeaderBytes) &&
                        std::memcmp(bytes.Data(), bank::kHeader.data(), bank::kHeaderBytes) == 0;
    uint64_t at = bank::kHeaderBytes;
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        const bank::Sample& sample = layout.samples[i];
        Require(header, "samples without a header");
        Require(sample.index == i + 1, "sample numbers out of order");
        Require(sample.begin == at, "a sample does not start where the one before ends");
        const uint64_t end = WholeSampleAt(bytes, at);
        Require(end != 0 && end == sample.end, "a reported sample is not four true records");
        Require(sample.nameLength == uint64_t(bytes.At(at + 24)), "the name length is wrong");
        // A long name is reported only by its first kNameKept bytes, while nameLength holds its
        // full length.
        const size_t kept = size_t(std::min<uint64_t>(sample.nameLength, bank::kNameKept));
        Require(sample.name.size() == kept &&
                    std::memcmp(sample.name.data(), bytes.Data() + at + 32, kept) == 0,
                "the name is wrong");
        // 48 is three 16-byte parts: the begin record and the heads of the name and data records.
        // The span to sample.end includes the 16-byte end record: for a sample at 100 with a
        // 5-byte name and 8 bytes of sound, 177 - 153 = 24 = 8 + 16.
        Require(sample.soundOffset == at + 48 + sample.nameLength &&
                    sample.soundLength + 16 == sample.end - sample.soundOffset,
                "the sound's place is wrong");
        at = end;
    }
    Require(layout.wholeEnd == (header ? at : 0), "the whole part ends elsewhere");
    const bool ended = header && bytes.Fixed(at, bank::kBankEndTag);
    Require(layout.verdict != bank::Verdict::WellFormed || ended,
            "well formed only when the end record follows the last whole sample");
    // An end record followed by a whole sample is damage, not the bank's end.
    Require(!ended || layout.verdict == bank::Verdict::WellFormed ||
                (layout.verdict == bank::Verdict::Damaged && layout.problemOffset == at),
            "an end record after the last whole sample is the end or the damage");
    // ended guarantees 16 bytes at this position, so the subtraction cannot wrap: an end record at
    // 177 in 200 bytes leaves 7 trailing.
    if (ended && layout.verdict == bank::Verdict::WellFormed) {
        Require(layout.endRecord == at && layout.trailingBytes == bytes.Size() - at - 16,
                "the end record or the trailing bytes are misplaced");
    } else if (header && !ended) {
        // Catches a scan that stops too early, which the loop above cannot see as it visits only
        // reported samples.
        Require(WholeSampleAt(bytes, at) == 0, "a whole sample was left out");
    }
}

// What the command prints goes into strings dropped on return; only the exit code comes back.
int Run(int (*command)(const std::vector<std::string>&, const qorbank::Streams&),
        const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const qorbank::Streams io{out, err};
    return command(args, io);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kadrimo-fuzz-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so folder may take the pattern only
    // after it.
    Require(mkdtemp(pattern.data()) != nullptr, "cannot make a folder");
    folder = pattern;
    // The inputs and banks of the last run go with the process, however it ends normally.
    std::atexit([] {
        std::error_code ignored;
        // With an error_code, a failed removal is not thrown as an exception while the process
        // exits.
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, size);
    const std::string path = folder + "/input.bank";
    WriteFile(path, data, size);

    bank::Layout layout;
    Require(Scan(path, layout), "a regular file could not be scanned");
    CheckLayout(bytes, layout);

    const bool clean = layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0;
    // Comparing for equality checks both directions: verify must also fail a well-formed bank that
    // has trailing bytes.
    Require((Run(qorbank::VerifyCommand, {path}) == qorbank::kExitOk) == clean,
            "verify passes exactly the well-formed banks with nothing after them");
    // The exit codes of both list runs are ignored; they are there for the sanitizers to watch.
    Run(qorbank::ListCommand, {path});
    Run(qorbank::ListCommand, {"--json", path});

    const std::string copy = folder + "/repaired.bank";
    // Written from the input again, since repair works on the file in place and must not touch
    // input.bank.
    WriteFile(copy, data, size);
    const int repaired = Run(qorbank::RepairCommand, {copy});
    if (repaired == qorbank::kExitOk) {
        bank::Layout after;
        Require(Scan(copy, after), "the repaired bank cannot be scanned");
        Require(after.verdict == bank::Verdict::WellFormed && after.trailingBytes == 0,
                "repair left a bank that is not well formed");
        // layout has already been checked against the bytes, so matching it ties the repaired bank
        // to them as well.
        Require(SameSamples(layout, after), "repair did not keep exactly the whole samples");
    } else {
        // Refusal is allowed only for damage, though a damaged bank may also be repaired.
        Require(layout.verdict == bank::Verdict::Damaged, "repair refused a bank it can mend");
        const auto left = ReadFile(copy);
        // An empty input is settled by its size alone, so memcmp never gets the null pointer an
        // empty vector may hold.
        Require(left.size() == size && (size == 0 || std::memcmp(left.data(), data, size) == 0),
                "repair changed a bank it refused");
    }
    return 0;
}
