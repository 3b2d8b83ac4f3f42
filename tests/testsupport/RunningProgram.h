// SPDX-License-Identifier: GPL-3.0-or-later
// A program run in the background, so that a test can act while it works: wait for a line on
// its standard error, send it a signal, run another program against it, then collect its end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class RunningProgram {
public:
    // Starts program with args; standard input and output are /dev/null, standard error is
    // collected. SIGINT, SIGTERM and SIGHUP act by default in it, whatever this process does.
    // env holds NAME=VALUE pairs added to this process's environment.
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});
    ~RunningProgram(); // kills what still runs
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits until standard error holds count lines that begin with prefix; false when the
    // program ended or the time ran out first.
    bool WaitForLines(const std::string& prefix, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void Signal(int signal) const;

    struct End {
        bool exited = false; // by exit, rather than by a signal
        int code = -1;       // the exit status or the signal's number
        std::string err;
    };
    // Waits for the program to end; it is killed after the timeout.
    End Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    // Reads what standard error holds now, waiting up to wait for more; false at its end.
    bool ReadSome(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int err_ = -1;
    std::string errText_;
};

} // namespace testing_support
