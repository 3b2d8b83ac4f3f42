// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the qorbank tests: bank files built byte by byte, commands run in this process
// or as the installed program would run, and sound decoded by the ffmpeg tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Cli.h"

namespace qorbank_testing {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);

Bytes Header();
Bytes Fixed(std::int64_t tag, std::int64_t value = 0);
Bytes Variable(std::int64_t tag, const Bytes& payload);
Bytes Variable(std::int64_t tag, const std::string& payload);
// A record head whose length need not match what follows.
Bytes Head(std::int64_t tag, std::int64_t length);
// The four records of a sample.
Bytes Sample(const std::string& name, const Bytes& sound);
Bytes End();
// frames frames of a pattern that differs from frame to frame and from seed to seed.
Bytes Sound(std::size_t frames, unsigned seed = 1);

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    long maxRssKiB = 0;    // the child's peak resident memory
    double seconds = 0;    // from start to exit
    double cpuSeconds = 0; // the child's own, in user space and in the kernel
};

// Runs one of the commands that read banks in this process.
using Command = int (*)(const std::vector<std::string>&, const qorbank::Streams&);
Result RunCommand(Command command, const std::vector<std::string>& args);

struct ProcessOptions {
    std::vector<std::string> environment; // NAME=VALUE added to this process's
    bool stderrOnTerminal = false;        // a pseudo-terminal instead of a pipe
    std::filesystem::path directory;      // where it runs; empty for here
    std::filesystem::path stdoutFile;     // standard output opened for writing, not captured
    std::vector<int> closed;              // descriptors it starts without, as after `>&-`
};

// Runs the program at path (or found on PATH when it is a bare name) with args, capturing what
// it writes.
Result RunProcess(const std::filesystem::path& path, const std::vector<std::string>& args,
                  const ProcessOptions& options = {});

// Runs the program at path with args under script(1): standard output and standard error on
// one pseudo-terminal, as a user at a shell sees them, captured together in out.
Result RunOnTerminal(const std::filesystem::path& path, const std::vector<std::string>& args);

// The sound of an audio file as 16-bit little-endian stereo PCM at 44,100 Hz, as ffmpeg
// decodes it.
Bytes DecodeToPcm(const std::filesystem::path& path);

} // namespace qorbank_testing
