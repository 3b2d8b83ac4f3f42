// SPDX-License-Identifier: GPL-3.0-or-later
// What a build tells on standard error as it goes: one line per file, and on a terminal a bar
// below them (files done of total, the current name) that is redrawn in place.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

#include "UniqueFd.h"

namespace qorbank {

class Progress {
public:
    // fd is where lines go; the bar is drawn only when it is a terminal.
    Progress(int fd, std::size_t total);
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
    void Write(const std::string& text);

    int fd_;
    bool terminal_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::string current_;
    bool drawn_ = false;
    mutable std::mutex mutex_; // the import prints on its own thread

    Sink outSink_{this, STDOUT_FILENO, false, {}};
    Sink errSink_{this, STDERR_FILENO, false, {}};
    FILE* savedOut_ = nullptr; // the C streams replaced, to be given back
    FILE* savedErr_ = nullptr;
    UniqueFd quietOut_; // standard output itself, while it points nowhere
};

} // namespace qorbank
