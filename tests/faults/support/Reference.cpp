// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reference.h"

#include <stdexcept>

namespace faults {

// Builds one bank without faults and keeps its bytes, samples and write offsets as the measure for
// builds that meet faults. The constructor throws unless that build is flawless, so the other
// methods can rely on its data. They turn a write number into the part of the bank it began, or a
// byte count into the bank's opening bytes.
Reference::Reference(const Maker& make) {
    files_ = make(dir_.path());
    BuildPlan plan;
    plan.folder = NewFolder();
    plan.name = kBankName;
    plan.files = files_;
    plan.logCalls = true;
    run_ = RunBuild(plan);
    if (!run_.child.Succeeded() || !run_.opened || run_.added.size() != files_.size()) {
        throw std::runtime_error("the build without faults failed: " + run_.Describe());
    }
    const auto bank = plan.folder / kBankName;
    std::string error;
    auto contents = ReadContents(bank, error);
    if (!contents || contents->verdict != bank::Verdict::WellFormed) {
        throw std::runtime_error("the bank built without faults is not well formed: " + error);
    }
    contents_ = *contents;
    bytes_ = testing_support::ReadBytes(bank);
    // Each write's start is the sum of the sizes before it: writes of 16, 100 and 40 bytes start
    // at 0, 16 and 116, and the total of 156 must match the file, or the offsets could not be
    // trusted.
    std::uint64_t offset = 0;
    for (const auto& call : run_.calls) {
        if (call.op == "write") {
            writeOffsets_.push_back(offset);
            offset += call.bytes;
        }
    }
    if (offset != bytes_.size()) {
        throw std::runtime_error("the shim saw " + std::to_string(offset) +
                                 " bytes written, the bank holds " + std::to_string(bytes_.size()));
    }
}

std::filesystem::path Reference::NewFolder() {
    const auto folder = dir_ / ("build" + std::to_string(++folders_));
    std::filesystem::create_directory(folder);
    return folder;
}

std::uint64_t Reference::SampleBegin(std::size_t k) const {
    return k == 0 ? bank::kHeaderBytes : contents_.samples[k - 1].end;
}

WriteOwner Reference::OwnerOfWrite(long n) const {
    // Writes are numbered from 1 as in Fault::at, and at() throws for a number outside the log.
    // The owner is judged by the write's first byte alone.
    const std::uint64_t offset = writeOffsets_.at(std::size_t(n - 1));
    if (offset < bank::kHeaderBytes) {
        return {WriteOwner::Header, 0};
    }
    for (std::size_t k = 0; k < contents_.samples.size(); ++k) {
        if (offset < contents_.samples[k].end) {
            return {WriteOwner::Sample, k};
        }
    }
    return {WriteOwner::End, 0};
}

std::vector<std::uint8_t> Reference::Prefix(std::uint64_t size) const {
    // Clamped, so a size beyond the bank yields all of it.
    return {bytes_.begin(),
            bytes_.begin() + std::ptrdiff_t(std::min<std::uint64_t>(size, bytes_.size()))};
}

std::vector<StoredSample> Pick(const Reference& reference, const std::vector<std::size_t>& which) {
    std::vector<StoredSample> samples;
    for (const std::size_t k : which) {
        samples.push_back(reference.Contents().samples.at(k));
    }
    return samples;
}

std::string Names(const std::vector<StoredSample>& samples) {
    std::string text = "[";
    for (const auto& sample : samples) {
        text += (text.size() > 1 ? ", " : "") + sample.name;
    }
    return text + "]";
}

} // namespace faults
