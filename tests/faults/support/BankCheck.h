// SPDX-License-Identifier: GPL-3.0-or-later
// What a bank on disk holds, read with the project's own bank reader, and the verdicts of
// `qorbank verify` and `qorbank repair` on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BankFormat.h"
#include "BankReader.h"
#include "Child.h"

namespace faults {

struct StoredSample {
    std::string name;
    std::vector<std::uint8_t> sound;
    std::uint64_t end = 0; // offset just past its end record

    bool operator==(const StoredSample& other) const {
        return name == other.name && sound == other.sound;
    }
};

struct BankContents {
    bank::Verdict verdict = bank::Verdict::Damaged;
    std::uint64_t fileSize = 0;
    std::string problem;
    std::vector<StoredSample> samples; // the whole ones, in order
};

// Nothing when the file cannot be read; error says why.
std::optional<BankContents> ReadContents(const std::filesystem::path& path, std::string& error);

const char* VerdictName(bank::Verdict verdict);

// `qorbank verify BANK` and `qorbank repair BANK`.
ChildResult Verify(const std::filesystem::path& path);
ChildResult Repair(const std::filesystem::path& path);
bool QorbankBuilt();

} // namespace faults
