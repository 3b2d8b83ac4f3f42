// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program as a child process with bounded time and resources, and collects everything
// it says: standard output, standard error and the report pipe on descriptor 3.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace faults {

struct Limits {
    std::optional<rlim_t> addressSpace; // bytes (RLIMIT_AS)
    std::optional<rlim_t> cpuSeconds;   // RLIMIT_CPU
    std::optional<rlim_t> fileSize;     // bytes (RLIMIT_FSIZE)
};

struct ChildPlan {
    std::vector<std::string> argv; // argv[0] is looked up in PATH when it has no '/'
    // Added to, or replacing in, the parent's environment; an empty value removes the name.
    std::vector<std::pair<std::string, std::string>> env;
    Limits limits;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::optional<std::filesystem::path> workDir;
};

struct ChildResult {
    bool exited = false; // ended by itself, by exit or by a signal
    int exitCode = -1;   // when it exited
    int signal = 0;      // the signal that ended it, 0 if none
    bool timedOut = false;
    std::string out;
    std::string err;
    std::string report; // what it wrote to descriptor 3
    std::chrono::milliseconds wall{0};
    long maxRssKiB = 0;

    bool Succeeded() const { return exited && signal == 0 && exitCode == 0 && !timedOut; }
    // "exit 0", "signal 9", "timed out after 30000 ms"; for failure messages.
    std::string Describe() const;
};

// Starts plan.argv, feeds it nothing on standard input, and waits until it ends or the time
// is up (then it is killed). Throws std::runtime_error when the program cannot be started.
ChildResult RunChild(const ChildPlan& plan);

// Whether a program of that name is in PATH.
bool HasProgram(const std::string& name);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

} // namespace faults
