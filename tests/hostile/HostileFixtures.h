// SPDX-License-Identifier: GPL-3.0-or-later
// Files made to hurt an importer: headers that lie about their length, rate or channels,
// truncated streams, things that are no sound at all or no file at all, and sounds whose names
// hold bytes that names seldom hold. Made by the tests (with the ffmpeg command line and by
// patching what it writes), never shipped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hostile {

enum class Outcome {
    Added,   // a good sound under an odd name: it must come in, its name byte for byte
    Either,  // a lying or broken sound: added with what the decoder delivers, or refused
    Refused, // no sound: refused with a reason
};

struct Fixture {
    std::string label; // what it is, for messages
    std::filesystem::path path;
    Outcome outcome = Outcome::Either;
};

struct Options {
    // The sparse 4 GiB WAV: cheap on disk, but not a seed any fuzzer should load.
    bool huge = true;
    // Folders, FIFOs and links: not regular files, so no seeds either.
    bool oddFiles = true;
};

// Makes every fixture inside folder (which must exist and be empty); throws
// std::runtime_error when one cannot be made.
std::vector<Fixture> MakeFixtures(const std::filesystem::path& folder, const Options& options = {});

} // namespace hostile
