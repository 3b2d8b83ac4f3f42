// SPDX-License-Identifier: GPL-3.0-or-later
// What a build tells on standard error as it goes: one line per file, and on a terminal a bar
// below them (files done of total, the current name) that is redrawn in place.
#pragma once

#include <cstddef>
#include <string>

namespace qorbank {

class Progress {
public:
    // fd is where lines go; the bar is drawn only when it is a terminal.
    Progress(int fd, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The file being worked on now.
    void Begin(std::size_t index, const std::string& name);
    // A finished line, printed above the bar.
    void Line(const std::string& text);
    // Removes the bar.
    void Finish();

private:
    void Draw();
    void Write(const std::string& text);

    int fd_;
    bool terminal_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::string current_;
    bool drawn_ = false;
};

} // namespace qorbank
