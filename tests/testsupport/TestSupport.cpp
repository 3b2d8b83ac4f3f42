// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Gives tests temporary folders, file and byte helpers, output capture, a file-size limit and a
// way to repeat a test without root's rights. TempDir, CaptureFd and FileSizeLimit change the file
// system or the process in their constructors and undo it in their destructors, so their scope
// sets how long the change lasts. The descriptor and limit changes affect the whole process, other
// threads included. RerunAsNobody builds on TempDir and starts this same program again through
// setpriv, filtered to the current test; Rerun::Passed then judges the collected output.
extern char** environ;

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the
    // real path.
    std::string pattern = (fs::temp_directory_path() / "kadrimo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into this code instead of being thrown, since the destructor may run while a
    // failed test unwinds.
    std::error_code ignored;
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because changing permissions through one would alter its target,
        // perhaps outside this folder. The iterator enters a folder on the next increment, after
        // its mode has been widened here.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Yields nothing when the file or attribute is missing or the value exceeds 1024 bytes; an
// attribute with an empty value gives an empty string.
std::optional<std::string> ReadXattr(const fs::path& path, const std::string& name) {
    char buffer[1024];
    ssize_t size = getxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(buffer, std::size_t(size));
}

void AppendInt64(std::vector<std::uint8_t>& out, std::int64_t value) {
    // Unsigned bits go out lowest byte first: 258 becomes 2, 1 and six zeros, and -1 becomes eight
    // bytes of 255.
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Reverses AppendInt64 by starting at the highest byte: 2, 1 and six zeros give 258. With fewer
// than eight bytes from offset on, at() throws.
std::int64_t Int64At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | bytes.at(offset + std::size_t(i));
    }
    return static_cast<std::int64_t>(bits);
}

CaptureFd::CaptureFd(int fd) : fd_(fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Text buffered before the capture goes to the old stream, not into the pipe.
    std::fflush(nullptr);
    saved_ = dup(fd_);
    dup2(ends[1], fd_);
    // With this copy closed, fd_ is the write end left here, so restoring it in Stop can end the
    // pipe.
    close(ends[1]);
    // Reading on a thread keeps writers from blocking once the pipe is full. text_ belongs to this
    // thread until Stop joins it, so it needs no lock.
    reader_ = std::thread([this, input = ends[0]] {
        char buffer[4096];
        ssize_t size = 0;
        while ((size = read(input, buffer, sizeof buffer)) > 0) {
            text_.append(buffer, std::size_t(size));
        }
        close(input);
    });
}

CaptureFd::~CaptureFd() {
    Stop();
}

std::string CaptureFd::Stop() {
    // A negative saved_ marks a finished capture, so the destructor may follow an explicit Stop.
    if (saved_ < 0) {
        return text_;
    }
    // Pushes buffered text into the pipe while fd_ still leads there. The join must come after the
    // restore below, or the reader would wait for an end that does not come.
    std::fflush(nullptr);
    dup2(saved_, fd_); // closes the pipe's last writer, so the reader sees its end
    close(saved_);
    saved_ = -1;
    reader_.join();
    return text_;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    // Reads both limits first so that the hard one is passed back unchanged; a soft limit above it
    // makes setrlimit fail.
    getrlimit(RLIMIT_FSIZE, &limit);
    saved_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error("setrlimit failed");
    }
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = saved_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is tried before the clock, so it runs at least once even with a zero timeout.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

// Exit status 0 is not enough, as the test library can also return it for a skipped test or a
// filter that matches nothing.
bool Rerun::Passed() const {
    return exitStatus == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos &&
           output.find("[  SKIPPED ]") == std::string::npos;
}

Rerun RerunAsNobody() {
    constexpr uid_t kNobody = 65534;
    // Needs a test in progress, since there is no current test info outside one.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    TempDir home;
    // mkdtemp makes the folder accessible to its owner alone, so the child could not use it
    // without this change.
    if (chown(home.path().c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot give the child's folder to nobody");
    }
    // This test program, by its path: setpriv's /proc/self/exe is setpriv.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     self,      filter};
    std::vector<std::string> env = {"TMPDIR=" + home.path().string(),
                                    "HOME=" + home.path().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string pair = *entry;
        // Inherited values of these two names are dropped so that the child finds a single one of
        // each. The "=" keeps longer names such as TMPDIR_X.
        if (pair.rfind("TMPDIR=", 0) != 0 && pair.rfind("HOME=", 0) != 0) {
            env.push_back(pair);
        }
    }
    // The pointers lead into the given strings, so args and env must stay unchanged until the
    // spawn.
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (auto& s : strings) {
            out.push_back(s.data());
        }
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one pipe, which keeps their output in the order written.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int spawned =
        posix_spawnp(&child, "setpriv", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    Rerun rerun;
    // The error comes back as the return value. exitStatus stays -1, so Passed is false and the
    // output tells why.
    if (spawned != 0) {
        close(pipeFds[0]);
        rerun.output = std::string("cannot start setpriv: ") + std::strerror(spawned);
        return rerun;
    }
    // Reads to the end before waitpid, so a child with much output does not block on a full pipe.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            rerun.output.append(buffer, std::size_t(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal keeps exitStatus at -1.
    if (WIFEXITED(status)) {
        rerun.exitStatus = WEXITSTATUS(status);
    }
    return rerun;
}

} // namespace testing_support
