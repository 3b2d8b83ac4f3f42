// SPDX-License-Identifier: GPL-3.0-or-later
// A build without faults, against which every faulty build of the same files is judged: its
// bank, byte for byte, and the calls the writer made to produce it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BankCheck.h"
#include "Build.h"
#include "Samples.h"
#include "TestSupport.h"

namespace faults {

// Which part of the bank a write belongs to.
struct WriteOwner {
    enum Kind { Header, Sample, End } kind = Header;
    std::size_t sample = 0; // with Sample
};

class Reference {
public:
    // Makes the sound files into a folder of its own (by default the short samples) and builds
    // the bank once, with the shim only watching. Throws when that build does not succeed:
    // nothing can be judged against it then.
    using Maker = std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)>;
    explicit Reference(const Maker& make = MakeShortSamples);

    const std::vector<std::filesystem::path>& Files() const { return files_; }
    const BankContents& Contents() const { return contents_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    long Calls(const std::string& op) const { return run_.Count(op); }
    // The owner of the n-th write (from 1) of the fault-free build.
    WriteOwner OwnerOfWrite(long n) const;
    // The bank's bytes [0, size).
    std::vector<std::uint8_t> Prefix(std::uint64_t size) const;
    // Offset where sample k begins (its begin record).
    std::uint64_t SampleBegin(std::size_t k) const;
    // A fresh, empty folder for one build.
    std::filesystem::path NewFolder();

    static constexpr const char* kBankName = "faultbank";

private:
    testing_support::TempDir dir_;
    std::vector<std::filesystem::path> files_;
    BuildRun run_;
    BankContents contents_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> writeOffsets_;
    int folders_ = 0;
};

// The samples of the reference at the given indices, in order.
std::vector<StoredSample> Pick(const Reference& reference, const std::vector<std::size_t>& which);
// "[kick.wav, hat.ogg]", for messages.
std::string Names(const std::vector<StoredSample>& samples);

} // namespace faults
