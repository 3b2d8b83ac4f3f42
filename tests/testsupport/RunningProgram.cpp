// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child program with its standard error on a pipe and gathers that text while a test goes
// on working. The constructor spawns the child and keeps its process id and the read end of the
// pipe. WaitForLines and Wait both draw on the pipe through ReadSome, which appends to one shared
// text, so nothing read by the first is lost to the second. Wait collects the child's end and
// gives up the process id, after which Signal and the destructor leave that number alone.
extern char** environ;

namespace testing_support {

namespace {

// Counts finished lines that start with prefix: "ready 1\nready 2\nrea" with prefix "ready" gives
// 2.
int CountLines(const std::string& text, const std::string& prefix) {
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break; // a line still being written does not count yet
        }
        if (text.compare(start, prefix.size(), prefix) == 0) {
            count++;
        }
        start = end + 1;
    }
    return count;
}

} // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
    int errPipe[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would hold back the end of file that ReadSome looks for. The dup2 onto 2 below
    // makes a copy without that flag.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec and blocked ones stay blocked, so both the actions
    // and the mask are reset. The flags below make the spawn apply them.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // Pointers are taken once argvText is complete, because growing the vector would move its
    // strings.
    std::vector<char*> argv;
    for (auto& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envText.emplace_back(*entry);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(errPipe[1]);
    // The parent's write end is closed by now, so the pipe ends with the child's copies. A
    // throwing constructor runs no destructor, hence the read end is closed here.
    if (spawned != 0) {
        ::close(errPipe[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program.string() + ": " +
                                 std::strerror(spawned));
    }
    err_ = errPipe[0];
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) {
        ::close(err_);
    }
}

bool RunningProgram::ReadSome(std::chrono::milliseconds wait) {
    if (err_ < 0) {
        return false;
    }
    pollfd ready{err_, POLLIN, 0};
    // No data within the wait still returns true: the stream is open and the caller may try again.
    if (::poll(&ready, 1, int(wait.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = ::read(err_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        ::close(err_);
        err_ = -1;
        return false;
    }
    errText_.append(buffer, std::size_t(got));
    return true;
}

// Counts over the whole text so far, so lines from earlier calls count too: after waiting for 1,
// ask for 2 to get the next one.
bool RunningProgram::WaitForLines(const std::string& prefix, int count,
                                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (CountLines(errText_, prefix) < count) {
        if (std::chrono::steady_clock::now() > deadline ||
            !ReadSome(std::chrono::milliseconds(20))) {
            return CountLines(errText_, prefix) >= count;
        }
    }
    return true;
}

void RunningProgram::Signal(int signal) const {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

RunningProgram::End RunningProgram::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Drains the pipe before waitpid; a child blocked on a full pipe would otherwise not get to
    // its end.
    while (ReadSome(std::chrono::milliseconds(20))) {
        // Repeated kills past the deadline still reach the right process, as its id is not reused
        // before waitpid.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
        }
    }
    End end;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
        end.exited = WIFEXITED(status);
        end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    // A second Wait finds no process and returns exited false, code -1 and the same text.
    pid_ = -1;
    end.err = errText_;
    return end;
}

} // namespace testing_support
