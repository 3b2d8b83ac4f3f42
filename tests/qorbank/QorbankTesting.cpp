// SPDX-License-Identifier: GPL-3.0-or-later
#include "QorbankTesting.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

// Bank files are put together from small pieces: Head writes two integers, Fixed and Variable
// build records on it, and Header, Sample and End build on those. Commands run either in this
// process, through RunCommand, or as a child, through RunProcess, which RunOnTerminal and
// DecodeToPcm also use. RunProcess depends on its order: spawn, close its own write ends, drain
// both streams, and only then wait for the child.
extern char** environ;

namespace qorbank_testing {

using testing_support::AppendInt64;

// The left side is taken by value, so a chain of + keeps appending to one buffer. Bytes is an
// alias of a standard type, so argument-dependent lookup does not find this operator; callers need
// the using directive.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Head(std::int64_t tag, std::int64_t length) {
    Bytes bytes;
    AppendInt64(bytes, tag);
    AppendInt64(bytes, length);
    return bytes;
}

Bytes Fixed(std::int64_t tag, std::int64_t value) {
    // The second integer is the value itself here, not a length, and no payload follows.
    return Head(tag, value);
}

Bytes Variable(std::int64_t tag, const Bytes& payload) {
    return Head(tag, std::int64_t(payload.size())) + payload;
}

Bytes Variable(std::int64_t tag, const std::string& payload) {
    return Variable(tag, Bytes(payload.begin(), payload.end()));
}

Bytes Header() {
    // The explicit count of 10 takes in the terminating NUL after the nine characters.
    return Variable(800, std::string("QORBANK01", 10));
}

Bytes Sample(const std::string& name, const Bytes& sound) {
    return Fixed(400) + Variable(802, name) + Variable(804, sound) + Fixed(401);
}

Bytes End() {
    return Fixed(402);
}

Bytes Sound(std::size_t frames, unsigned seed) {
    Bytes bytes;
    // A linear congruential generator, so a seed gives the same bytes on every run. Its low bits
    // repeat after short periods, which is why the top byte is the one used. A frame is 4 bytes:
    // two 16-bit channels.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < frames * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(std::uint8_t(state >> 24));
    }
    return bytes;
}

Result RunCommand(Command command, const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    Result result;
    result.status = command(args, qorbank::Streams{out, err});
    result.out = out.str();
    result.err = err.str();
    return result;
}

namespace {

// Owns one descriptor and closes it on every way out, exceptions included. Copying is deleted
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // Forgetting the number keeps the destructor from closing a descriptor that has since been
        // given the same one.
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads both streams until the child has closed them.
void Drain(int out, int err, Result& result) {
    // Both streams are watched at once: reading one to its end first would deadlock with a child
    // blocked on the other's full pipe.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors and reports no events for them, so a finished stream
            // stays in the array. A hangup also leads to a read, since data may still be buffered.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1; // a pseudo-terminal ends with EIO once the child is gone
                --open;
            }
        }
    }
}

} // namespace

Result RunProcess(const std::filesystem::path& path, const std::vector<std::string>& args,
                  const ProcessOptions& options) {
    int outPipe[2];
    // Close-on-exec keeps these ends out of the child, which gets only the copies dup2 makes, as
    // those do not inherit the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Fd outRead(outPipe[0]);
    Fd outWrite(outPipe[1]);
    int errFds[2];
    if (options.stderrOnTerminal) {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (::openpty(&errFds[0], &errFds[1], nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::fcntl(errFds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(errFds[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(errFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Fd errRead(errFds[0]);
    Fd errWrite(errFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With a file as standard output the child never gets the pipe, so Drain sees its end at once
    // and out stays empty.
    if (options.stdoutFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
    // Actions run in the order they were added, so closing comes after the redirections and can
    // take away 1 or 2 again.
    for (const int fd : options.closed) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    // Added after the output file is opened, so a relative stdoutFile is resolved against this
    // process's directory, not the child's.
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }

    std::vector<std::string> argvStrings{path.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, which must not change or go away before the spawn.
    for (auto& arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envStrings.emplace_back(*entry);
    }
    envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    // A bare name is looked up on PATH, as a shell would.
    const int spawned =
        ::posix_spawnp(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number rather than setting errno.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + path.string() + ": " + std::strerror(spawned));
    }
    // While this process holds a write end, the streams never end and Drain would wait forever.
    outWrite.Reset();
    errWrite.Reset();

    Result result;
    Drain(outRead.Get(), errRead.Get(), result);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, where getrusage would combine all children
    // waited for so far.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.maxRssKiB = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Death by a signal is reported as a shell does: signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// One shell word for the command that script runs.
std::string Quoted(const std::string& text) {
    // Inside single quotes only the quote itself is special: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

Result RunOnTerminal(const std::filesystem::path& path, const std::vector<std::string>& args) {
    std::string command = Quoted(path.string());
    for (const auto& arg : args) {
        command += " " + Quoted(arg);
    }
    // The -e flag passes on the command's own exit status, and the transcript file is discarded
    // because the output is captured from standard output. The terminal turns each newline into a
    // carriage return and a newline.
    return RunProcess("script", {"-qefc", command, "/dev/null"});
}

Bytes DecodeToPcm(const std::filesystem::path& path) {
    const Result result = RunProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", path.string(),
                                                "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg cannot decode " + path.string() + ": " + result.err);
    }
    return Bytes(result.out.begin(), result.out.end());
}

} // namespace qorbank_testing
