// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include "Build.h"

namespace faults {

namespace {

// Closes the descriptor it holds.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Fills out completely or reports failure: pread may hand over fewer bytes than asked, so each
// turn goes on from offset + done. End of file counts as failure just as an error does, and an
// empty out succeeds without a read.
bool ReadAt(int fd, std::uint64_t offset, std::vector<std::uint8_t>& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

const char* VerdictName(bank::Verdict verdict) {
    switch (verdict) {
    case bank::Verdict::WellFormed:
        return "well formed";
    case bank::Verdict::CutShort:
        return "cut short";
    case bank::Verdict::Damaged:
        return "damaged";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new verdict has no name here.
    return "?";
}

std::optional<BankContents> ReadContents(const std::filesystem::path& path, std::string& error) {
    // Owned from here on, so each early return below closes the file too.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = path.string() + ": cannot open";
        return std::nullopt;
    }
    bank::Layout layout;
    // Only a false return ends the reading here; what the scan thinks of the bank itself travels
    // on in verdict and problem, next to the samples it found.
    if (!bank::ScanBank(file.fd, layout, error)) {
        return std::nullopt;
    }
    BankContents contents;
    contents.verdict = layout.verdict;
    contents.fileSize = layout.fileSize;
    contents.problem = layout.problem;
    for (const auto& sample : layout.samples) {
        StoredSample stored;
        stored.end = sample.end;
        // Names of the tests' files are short; a longer one is read whole from the file.
        std::vector<std::uint8_t> name(sample.nameLength);
        // The name lies behind two record heads, counted from the sample's begin. ReadAt takes its
        // length from the vector, which is why name and sound are sized before the call.
        if (!ReadAt(file.fd, sample.begin + 2 * bank::kRecordHeadBytes, name)) {
            error = "cannot read the name of sample " + std::to_string(sample.index);
            return std::nullopt;
        }
        stored.name.assign(name.begin(), name.end());
        stored.sound.resize(sample.soundLength);
        if (!ReadAt(file.fd, sample.soundOffset, stored.sound)) {
            error = "cannot read the sound of sample " + std::to_string(sample.index);
            return std::nullopt;
        }
        contents.samples.push_back(std::move(stored));
    }
    return contents;
}

// An empty program path stands for a tool that was not built. Verify and Repair do not check this
// themselves, so ask here before calling them.
bool QorbankBuilt() {
    return !QorbankProgram().empty();
}

ChildResult Verify(const std::filesystem::path& path) {
    ChildPlan plan;
    plan.argv = {QorbankProgram().string(), "verify", path.string()};
    plan.timeout = std::chrono::seconds(30);
    return RunChild(plan);
}

ChildResult Repair(const std::filesystem::path& path) {
    ChildPlan plan;
    plan.argv = {QorbankProgram().string(), "repair", path.string()};
    plan.timeout = std::chrono::seconds(30);
    return RunChild(plan);
}

} // namespace faults
