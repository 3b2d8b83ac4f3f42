// SPDX-License-Identifier: GPL-3.0-or-later
// Judges a build that met a fault: what the application promised, what the bank holds, and
// whether the project's own tools read and mend it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Build.h"
#include "Reference.h"

namespace faults {

// What a build should have ended with, when the test can tell exactly.
struct Expected {
    bool open = true;
    std::vector<std::size_t> added; // indices into the reference's files
    bool complete = true;           // the end record reached the disk
    bool identical = false;         // the bank equals the reference byte for byte
};

// What a build of the reference's files makes of a file that cannot grow past room bytes (a
// full disk, a file-size limit): the header when it fits, then each sample that still fits
// after the ones before it (a sample that does not is cut back, so a shorter one after it may
// still fit), then the end record if it fits.
Expected ExpectedForRoom(const Reference& reference, std::uint64_t room);

// Empty when the build kept every promise; otherwise one line per broken one. Always checked:
// the process lived to close the window; without an open bank no file remains and nothing was
// added; with one, the bank holds exactly the samples reported added, equal to the reference's,
// and is either well formed (and `qorbank verify` agrees) or cut short, with the user told that
// it was left without its end record (`qorbank verify` says so, and `qorbank repair` completes
// it with the same samples). A damaged bank is always wrong.
std::string Judge(const Reference& reference, const BuildRun& run,
                  const std::filesystem::path& bank, const std::optional<Expected>& expected);

// A bank cut off at size bytes of the reference (by a kill or a crash): `qorbank verify` must not
// call it well formed unless it is whole, and `qorbank repair` must bring back exactly the
// samples whose four records lie within those bytes, and give the bank its type.
std::string JudgeCutBank(const Reference& reference, const std::filesystem::path& bank,
                         std::uint64_t size);

} // namespace faults
