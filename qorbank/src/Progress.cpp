// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <system_error>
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

// The longest start of a printable string that takes at most width columns.
std::string Head(const std::string& text, std::size_t width) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text.substr(i)));
        taken += Width(text.substr(i, length));
        if (taken > width) {
            return text.substr(0, i);
        }
        i += length;
    }
    return text;
}

// "1:05" or "1:02:03", for the time left.
std::string Clock(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                      static_cast<unsigned long long>(seconds / 3600), unsigned(seconds / 60 % 60),
                      unsigned(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    }
    return text;
}

// Set by SIGWINCH: the terminal changed its size. A flag is all a handler may safely touch.
std::atomic<bool> resized{false};

void NoteResize(int) {
    resized.store(true);
}

} // namespace

Progress::Progress(int fd, std::vector<std::uint64_t> sizes)
    : fd_(fd), terminal_(::isatty(fd) == 1), sizes_(std::move(sizes)), total_(sizes_.size()) {
    for (const std::uint64_t size : sizes_) {
        totalBytes_ += size;
    }
    if (!terminal_ || total_ == 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = &NoteResize;
    action.sa_flags = SA_RESTART; // no call the import makes is cut short by a resize
    sigemptyset(&action.sa_mask);
    resizeWatched_ = ::sigaction(SIGWINCH, &action, &resizeAction_) == 0;
    try {
        redrawer_ = std::thread([this] { Redraw(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the bar is redrawn only as files begin and end.
    }
}

Progress::~Progress() {
    Finish();
}

void Progress::Redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto lastDraw = std::chrono::steady_clock::now();
    while (!finished_) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        // Promptly after a resize; once a second for the time left.
        if (!finished_ && (resized.exchange(false) || now - lastDraw >= std::chrono::seconds(1))) {
            Draw();
            lastDraw = now;
        }
    }
}

void Progress::StopRedrawing() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    if (redrawer_.joinable()) {
        redrawer_.join();
    }
    if (resizeWatched_) {
        ::sigaction(SIGWINCH, &resizeAction_, nullptr);
        resizeWatched_ = false;
    }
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
    for (; done_ < index && done_ < sizes_.size(); ++done_) {
        bytesDone_ += sizes_[done_];
    }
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
    StopRedrawing();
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

// "3/10 files, 1.2 of 4.5 MiB, 0:12 left", as much of it as fits in room columns.
std::string Progress::Counts(std::size_t room) const {
    std::string counts = std::to_string(done_) + "/" + std::to_string(total_);
    if (totalBytes_ == 0) {
        return counts;
    }
    const std::string bytes = ", " + Size(bytesDone_) + " of " + Size(totalBytes_);
    // Once a file is done, the pace so far tells the time left.
    std::string left;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (bytesDone_ > 0 && elapsed >= 1) {
        const double perSecond = double(bytesDone_) / elapsed;
        left = ", " + Clock(std::uint64_t(double(totalBytes_ - bytesDone_) / perSecond)) + " left";
    }
    counts += " files";
    if (counts.size() + bytes.size() <= room) {
        counts += bytes;
    }
    if (counts.size() + left.size() <= room) {
        counts += left;
    }
    return counts;
}

void Progress::Draw() {
    if (!terminal_ || total_ == 0) {
        return;
    }
    constexpr std::size_t kBarWidth = 24;
    const std::size_t filled = kBarWidth * done_ / total_;
    // The last column would wrap on some terminals.
    const std::size_t columns = Columns(fd_) - 1;
    std::string bar = "[";
    bar.append(filled, '#').append(kBarWidth - filled, '-');
    bar += "] ";
    // The counts get at least half the line; the name gets what is left.
    bar += Counts(columns > bar.size() ? (columns - bar.size()) / 2 + 16 : 0) + " ";
    bar += Head(current_, columns > bar.size() ? columns - bar.size() : 0);
    Write(kClearLine + Head(bar, columns));
    drawn_ = true;
}

void Progress::Write(const std::string& text) {
    std::string error;
    WriteAll(fd_, text.data(), text.size(), error); // when it fails, nowhere is left to tell
}

} // namespace qorbank
