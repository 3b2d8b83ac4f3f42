// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: temporary folders, whole-file reads, captured output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
// The value of an extended attribute such as "user.mime_type", or nothing.
std::optional<std::string> ReadXattr(const std::filesystem::path& path, const std::string& name);

// Bytes of 64-bit little-endian numbers and raw text, for building expected bank files.
void AppendInt64(std::vector<std::uint8_t>& out, std::int64_t value);
void AppendText(std::vector<std::uint8_t>& out, const std::string& text);
std::int64_t Int64At(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// Collects what the process writes to a standard stream (1 or 2) until Stop, which returns it.
// The stream is flushed on both ends. A pipe, not a file, so that file-size limits set by a
// test do not cut it short.
class CaptureFd {
public:
    explicit CaptureFd(int fd);
    ~CaptureFd();
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    std::string Stop();

private:
    int fd_;
    int saved_ = -1;
    std::string text_;
    std::thread reader_;
};

// Sets the process's soft file-size limit for as long as it lives (the hard limit stays).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t saved_ = 0;
};

// Polls until predicate holds; false after timeout.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when the calling process may create files the tests cannot write (root ignores modes).
bool RunningAsRoot();

// Whether this build runs under AddressSanitizer, or under any of the sanitizers. Their runtimes
// reserve address space and take descriptors of their own, so a test that starves a process of
// either tests the sanitizer instead of the code.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = kAddressSanitized;
#endif
#else
inline constexpr bool kSanitized = kAddressSanitized;
#endif

// What the current test did when run again in a child process.
struct Rerun {
    int exitStatus = -1; // of the test program; -1 when it did not end by itself
    std::string output;  // its standard output and standard error
    // Ran to its end and passed: not skipped, nothing failed.
    bool Passed() const;
};

// For a test that needs file modes to bind its process, which they do not for root: runs the
// current test again in a child process as the user nobody (setpriv drops root's user, group
// and supplementary groups), with a temporary folder (TMPDIR, HOME) of that user's own. Call
// it as root; the child, no longer root, runs the test's body.
Rerun RerunAsNobody();

} // namespace testing_support
