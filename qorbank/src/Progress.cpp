// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Io.h"
#include "Text.h"

namespace qorbank {

namespace {

constexpr const char* kClearLine = "\r\x1b[K";

std::size_t Columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) {
        return size.ws_col;
    }
    return 80;
}

// The first width characters of a printable string.
std::string Head(const std::string& text, std::size_t width) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && seen++ == width) {
            return text.substr(0, i);
        }
    }
    return text;
}

} // namespace

Progress::Progress(int fd, std::size_t total)
    : fd_(fd), terminal_(::isatty(fd) == 1), total_(total) {}

Progress::~Progress() {
    Finish();
}

void Progress::Begin(std::size_t index, const std::string& name) {
    done_ = index;
    current_ = Printable(name);
    Draw();
}

void Progress::Line(const std::string& text) {
    Write((drawn_ ? kClearLine : "") + text + "\n");
    drawn_ = false;
    Draw();
}

void Progress::Finish() {
    if (drawn_) {
        Write(kClearLine);
        drawn_ = false;
    }
}

void Progress::Draw() {
    if (!terminal_ || total_ == 0) {
        return;
    }
    constexpr std::size_t kBarWidth = 24;
    const std::size_t filled = kBarWidth * done_ / total_;
    std::string bar = kClearLine;
    bar += '[';
    bar.append(filled, '#').append(kBarWidth - filled, '-');
    bar += "] " + std::to_string(done_) + "/" + std::to_string(total_) + " ";
    // The last column would wrap on some terminals; the clearing sequence takes none.
    const std::size_t columns = Columns(fd_) - 1 + std::string_view(kClearLine).size();
    bar += Head(current_, columns > bar.size() ? columns - bar.size() : 0);
    Write(bar);
    drawn_ = true;
}

void Progress::Write(const std::string& text) {
    std::string error;
    WriteAll(fd_, text.data(), text.size(), error); // when it fails, nowhere is left to tell
}

} // namespace qorbank
