// SPDX-License-Identifier: GPL-3.0-or-later
#include "Child.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program, holds it to time and resource limits, and gathers its output and end status.
// RunChild resolves the program and builds the argument and environment arrays in the parent, then
// forks. The child rewires its descriptors, applies the limits and calls execve, while the parent
// polls three pipes until they reach end of file or the deadline passes, and then reaps the child.
// A fourth pipe carries an errno back when the start fails.
extern char** environ;

namespace faults {

namespace {

// Searches the parent's own PATH, not one set in plan.env. A name with a '/' is returned
// unchecked, so a wrong one shows up later as an execve error. With "/usr/bin:/bin" the first pass
// tries characters 0 to 7, the second starts at 9 and runs to the end, and start then becomes 14,
// past the size of 13, which ends the loop.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw std::runtime_error("no program " + name + " in PATH");
}

// Inherited entries whose name appears in changes are dropped first, then the changes are
// appended, so a name never ends up with both its old and its new value. An empty value is dropped
// without a replacement, which is how a name gets removed. For example A=1 followed by A=2 yields
// just A=2, and A=1 followed by an empty A yields no A.
std::vector<std::string>
Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : changes) {
            replaced = replaced || change.first == name;
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    // A name changed twice takes its last value.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < changes.size(); ++j) {
            later = later || changes[j].first == changes[i].first;
        }
        if (!later && !changes[i].second.empty()) {
            result.push_back(changes[i].first + "=" + changes[i].second);
        }
    }
    return result;
}

// Owns both ends of a pipe; -1 marks an end already closed, so closing twice is harmless and the
// destructor can run after an early close. Copying is deleted because two owners would close the
// same descriptor number, which might by then belong to another file.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes
        // in the child do not inherit the flag and so survive execve.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void CloseWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

// An absent value keeps the inherited limit. Soft and hard limit are set alike, so an unprivileged
// child cannot raise its soft limit again.
void SetLimit(int resource, const std::optional<rlim_t>& value) {
    if (value) {
        const rlimit limit{*value, *value};
        ::setrlimit(resource, &limit);
    }
}

} // namespace

std::string ChildResult::Describe() const {
    // Tested first because a timed-out child was killed with SIGKILL and would otherwise read as
    // "signal 9".
    if (timedOut) {
        return "timed out after " + std::to_string(wall.count()) + " ms";
    }
    if (signal != 0) {
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exit " + std::to_string(exitCode);
}

ChildResult RunChild(const ChildPlan& plan) {
    if (plan.argv.empty()) {
        throw std::runtime_error("RunChild without a program");
    }
    // Everything the child needs is made before fork: after it only system calls follow.
    const std::string program = FindProgram(plan.argv[0]);
    // These pointers borrow from plan.argv, as envp does from envText, so both must stay unchanged
    // until execve. Each array needs the closing null pointer that execve stops at.
    std::vector<char*> argv;
    for (const auto& arg : plan.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> envText = Environment(plan.env);
    std::vector<char*> envp;
    for (const auto& entry : envText) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const std::string workDir = plan.workDir ? plan.workDir->string() : std::string();

    Pipe out, err, report, exec;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out.write, 1);
        ::dup2(err.write, 2);
        ::dup2(report.write, 3);
        // Set between fork and execve, so the limits bind the new program and leave the parent
        // alone.
        SetLimit(RLIMIT_AS, plan.limits.addressSpace);
        SetLimit(RLIMIT_CPU, plan.limits.cpuSeconds);
        SetLimit(RLIMIT_FSIZE, plan.limits.fileSize);
        // Changing folder comes before execve, so a relative program path is resolved from
        // workDir.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
            const int error = errno;
            (void)!::write(exec.write, &error, sizeof error);
            ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached just when execve failed, since on success it does not return. The child leaves
        // through _exit so that it runs none of the parent's exit handlers and flushes none of its
        // copied buffers.
        const int error = errno;
        (void)!::write(exec.write, &error, sizeof error);
        ::_exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file.
    out.CloseWrite();
    err.CloseWrite();
    report.CloseWrite();
    exec.CloseWrite();

    int execError = 0;
    // Blocks until the child has started or failed. A successful execve closes the last write end
    // and read returns 0; a failure delivers a whole int, and the child is reaped before the throw
    // so no zombie stays behind.
    if (::read(exec.read, &execError, sizeof execError) == ssize_t(sizeof execError)) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(execError));
    }

    ChildResult result;
    std::array<std::pair<Pipe*, std::string*>, 3> streams = {
        {{&out, &result.out}, {&err, &result.err}, {&report, &result.report}}};
    const auto deadline = start + plan.timeout;
    bool killed = false;
    for (;;) {
        // Rebuilt each pass from the streams still open; which maps a poll slot back to its
        // stream. Once out is closed, slot 0 is err and which[0] is 1.
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        std::array<size_t, 3> which{};
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].first->read >= 0) {
                fds[count] = {streams[i].first->read, POLLIN, 0};
                which[count++] = i;
            }
        }
        if (count == 0) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (!killed) {
                ::kill(pid, SIGKILL);
                killed = true;
                result.timedOut = true;
            }
            // A grandchild may hold the pipes open: stop reading once the child is dead.
            break;
        }
        // Waits at most a second at a time, which also keeps the value within int: with 2500 ms
        // left it waits up to 1000 ms, then works out the rest anew.
        const int ready = ::poll(fds.data(), count, int(std::min<long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up without data must lead to a read too, because the read returning 0 is what
            // closes the stream and lets the loop finish.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            auto& [pipe, text] = streams[which[i]];
            char buffer[65536];
            const ssize_t n = ::read(pipe->read, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                pipe->CloseRead();
            }
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the resource use of this one child, where getrusage would mix in children
    // reaped earlier. A signal arriving in the parent just restarts the wait.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.wall = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    result.maxRssKiB = usage.ru_maxrss;
    result.exited = !result.timedOut;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool HasProgram(const std::string& name) {
    try {
        FindProgram(name);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line end adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b", and empty text gives nothing.
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace faults
