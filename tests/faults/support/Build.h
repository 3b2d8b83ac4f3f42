// SPDX-License-Identifier: GPL-3.0-or-later
// One bank build by the fault driver in a child process, and what the application said about
// it; the preload shim that puts faults into it and the log the shim keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Child.h"

namespace faults {

// The fault a build meets; see the shim's own description of the operations and modes.
struct Fault {
    std::string op;   // "write", "fsync", "close" or "rename"
    long at = 0;      // the n-th such call on the bank, from 1
    std::string mode; // "once", "always", "short", "short-fail", "kill", "kill-mid", "signal",
                      // "signal-after"
    std::string error = "ENOSPC";
    int signal = 0; // for the signal modes; 0 for SIGINT

    std::string Describe() const;
};

struct BuildPlan {
    std::filesystem::path folder;
    std::string name;
    std::vector<std::filesystem::path> files;
    bool direct = false;             // AddSample with its reason, instead of a drop
    bool countDelivered = false;     // the driver decodes each file once more to count its frames
    std::optional<Fault> fault;      // put in by the shim
    std::string truncateError;       // with the shim: every ftruncate of the bank fails so
    bool logCalls = false;           // let the shim log the bank's calls even without a fault
    std::vector<std::string> prefix; // a program the driver runs under, e.g. prlimit or setpriv
    std::vector<std::pair<std::string, std::string>> env;
    Limits limits;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // How long the driver waits for each state of the window it steps through (shown, its
    // panel put away, the bank open) before it reports the step as not reached. Within timeout;
    // a program run under a slow prefix (valgrind) needs more than the default.
    std::chrono::milliseconds patience{std::chrono::seconds(10)};
    std::optional<std::filesystem::path> workDir; // the driver's working folder
};

// One watched call as the shim logged it.
struct Call {
    std::string op;
    long number = 0;
    std::uint64_t bytes = 0;
    std::string result; // "ok", "short", "fail", "error" or "kill"
};

struct BuildRun {
    ChildResult child;
    bool reported = false; // the driver's report was readable
    bool opened = false;
    bool closed = false;
    std::set<std::size_t> added;
    std::map<std::size_t, std::string> refused; // index and reason (empty for drops)
    std::map<std::size_t, std::int64_t> delivered;
    std::map<std::size_t, long> tookMs; // each import's time
    std::vector<Call> calls;            // with logCalls or a fault

    // Bytes the bank received from the writer, as the shim saw them: whole writes, half of a
    // short one, half of the one a "kill-mid" fault cut.
    std::uint64_t BytesWritten() const;
    long Count(const std::string& op) const;
    bool FaultLanded() const;     // the log shows the injected fault
    std::string Describe() const; // for failure messages: status, report, standard error
};

BuildRun RunBuild(const BuildPlan& plan);

// qorbank run by itself under the shim.
struct ShimRun {
    ChildResult child;
    std::vector<Call> calls;

    long Count(const std::string& op) const;
    bool Killed() const;
};

// qorbank with args, the shim watching every file whose leaf is watched (a trailing '*' for a
// prefix), and putting fault into it when there is one.
ShimRun RunQorbank(const std::vector<std::string>& args, const std::string& watched,
                   const std::optional<Fault>& fault = std::nullopt);

// The programs the tests run, as the build placed them.
std::filesystem::path DriverProgram();
std::filesystem::path ShimLibrary();
std::filesystem::path QorbankProgram();

} // namespace faults
