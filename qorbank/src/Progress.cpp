// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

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

void Progress::TakeOutput(bool quiet) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (quiet) {
        const UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        quietOut_ = UniqueFd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
        if (!nowhere || !quietOut_ || ::dup2(nowhere.Get(), STDOUT_FILENO) < 0) {
            quietOut_.Reset();
        }
    } else {
        // Taken even when it is no terminal: a trace line that could not be written is a
        // failure to tell, and the C stream keeps no reason for it.
        outSink_.terminal = ::isatty(STDOUT_FILENO) == 1;
        savedOut_ = std::exchange(stdout, Open(outSink_));
    }
    if (::isatty(STDERR_FILENO) == 1) {
        errSink_.terminal = true;
        savedErr_ = std::exchange(stderr, Open(errSink_));
    }
}

std::string Progress::OutputError() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return outSink_.error;
}

FILE* Progress::Open(Sink& sink) {
    cookie_io_functions_t functions{};
    functions.write = &Progress::WriteToSink;
    FILE* stream = ::fopencookie(&sink, "w", functions);
    if (stream == nullptr) {
        return sink.fd == STDOUT_FILENO ? stdout : stderr; // as it was
    }
    // A line at a time on a terminal, as the C library does; in blocks into anything else.
    std::setvbuf(stream, nullptr, sink.terminal ? _IOLBF : _IOFBF, BUFSIZ);
    return stream;
}

ssize_t Progress::WriteToSink(void* cookie, const char* data, std::size_t size) {
    auto& sink = *static_cast<Sink*>(cookie);
    Progress& self = *sink.progress;
    const std::lock_guard<std::mutex> lock(self.mutex_);
    std::string error;
    if (!sink.terminal) {
        if (!WriteAll(sink.fd, data, size, error)) {
            if (sink.error.empty()) {
                sink.error = error;
            }
            return -1;
        }
        return ssize_t(size);
    }
    if (self.drawn_) {
        self.Write(kClearLine);
        self.drawn_ = false;
    }
    // Line breaks end the lines; everything else a name may hold is shown, not obeyed.
    std::string shown;
    std::string_view text(data, size);
    for (std::size_t end; !text.empty(); text.remove_prefix(end + 1)) {
        end = std::min(text.find('\n'), text.size());
        shown += Printable(text.substr(0, end));
        if (end == text.size()) {
            break;
        }
        shown += '\n';
    }
    if (!WriteAll(sink.fd, shown.data(), shown.size(), error)) {
        if (sink.error.empty()) {
            sink.error = error;
        }
        return -1;
    }
    if (size > 0 && data[size - 1] == '\n') {
        self.Draw();
    }
    return ssize_t(size);
}

void Progress::Begin(std::size_t index, const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = index;
    current_ = Printable(name);
    Draw();
}

void Progress::Line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Write((drawn_ ? kClearLine : "") + text + "\n");
    drawn_ = false;
    Draw();
}

void Progress::Finish() {
    for (auto [saved, stream] : {std::pair{&savedOut_, &stdout}, std::pair{&savedErr_, &stderr}}) {
        if (*saved != nullptr) {
            std::fclose(std::exchange(*stream, std::exchange(*saved, nullptr)));
        }
    }
    if (quietOut_) {
        std::fflush(stdout);
        ::dup2(quietOut_.Get(), STDOUT_FILENO);
        quietOut_.Reset();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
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
