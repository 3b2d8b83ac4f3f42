// SPDX-License-Identifier: GPL-3.0-or-later
// What a build tells on standard error as it goes: one line per file, and on a terminal a bar
// below them (files and bytes done of the total, the time left, the current name) that is
// redrawn in place, and again whenever the terminal changes its width.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "UniqueFd.h"

namespace qorbank {

class Progress {
public:
    // fd is where lines go; the bar is drawn only when it is a terminal and there are sizes,
    // one for each file (in bytes; 0 for one that cannot be read).
    Progress(int fd, std::vector<std::uint64_t> sizes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Takes over what the import prints through the C streams until Finish: with quiet, the
    // trace lines on standard output go nowhere. Otherwise, on a terminal, each line printed
    // to standard output or standard error goes above the bar, never through it, with the
    // control characters of names shown escaped; into pipes and files the lines keep their
    // bytes, since programs read them, and a write that fails is remembered (OutputError).
    void TakeOutput(bool quiet);

    // Why what went to standard output did not all get there; empty when it did.
    std::string OutputError() const;

    // The file being worked on now.
    void Begin(std::size_t index, const std::string& name);
    // A finished line, printed above the bar.
    void Line(const std::string& text);
    // Removes the bar and gives the streams back.
    void Finish();

private:
    // Where a C stream taken over writes: a terminal, above the bar, or anything else as it is.
    struct Sink {
        Progress* progress;
        int fd;
        bool terminal = false;
        std::string error; // of the first write that failed
    };
    static ssize_t WriteToSink(void* cookie, const char* data, std::size_t size);
    FILE* Open(Sink& sink);

    void Draw();
    std::string Counts(std::size_t room) const;
    void Write(const std::string& text);
    // Redraws the bar when the terminal's width changed (SIGWINCH) and as the time left goes
    // down, until Finish.
    void Redraw();
    void StopRedrawing();

    int fd_;
    bool terminal_;
    std::vector<std::uint64_t> sizes_;
    std::size_t total_;
    std::uint64_t totalBytes_ = 0;
    std::size_t done_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string current_;
    bool drawn_ = false;
    mutable std::mutex mutex_; // the import prints on its own thread
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread redrawer_;
    struct sigaction resizeAction_ {}; // SIGWINCH's action before the bar's, to be given back
    bool resizeWatched_ = false;

    Sink outSink_{this, STDOUT_FILENO, false, {}};
    Sink errSink_{this, STDERR_FILENO, false, {}};
    FILE* savedOut_ = nullptr; // the C streams replaced, to be given back
    FILE* savedErr_ = nullptr;
    UniqueFd quietOut_; // standard output itself, while it points nowhere
};

} // namespace qorbank
