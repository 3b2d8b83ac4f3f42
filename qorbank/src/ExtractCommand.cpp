// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank extract: each sample of a bank as a WAV file of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "BankReader.h"
#include "BankText.h"
#include "Cli.h"
#include "Io.h"
#include "SafeNames.h"
#include "Text.h"
#include "UniqueFd.h"
#include "WavFile.h"
#include "Writers.h"

namespace qorbank {

namespace {

// Writes the samples of a bank as WAV files during one scan of it. RunExtract opens the bank, then
// the directory, and gives ScanBank a callback that claims a file name for each sample it is
// handed and lets Extractor write it. Extractor fills a temporary file in the directory, and Place
// moves that to its final name. A sample that fails is reported and turns the status into
// kExitProblem, while a bank or directory that cannot be opened, or a failed scan, ends the run
// with kExitFailure.
constexpr const char* kDescription = R"(
Writes each sample of BANK into DIR (created when missing) as a 16-bit 44,100 Hz stereo WAV
file named after the sample: its own extension is replaced by .wav, characters a file name
cannot hold become '_', a leading '.' is dropped, and names that would repeat get -2, -3, ...
An existing file is never overwritten unless --force is given. A bank that is not whole gives
the samples that are, with exit status 1.
)";

// Borrows both descriptors and closes neither, so they must stay open while it is in use. Its file
// names are all relative to dir_, so the output stays in the directory opened at the start even if
// that is renamed meanwhile.
class Extractor {
public:
    Extractor(int bank, int dir, bool force) : bank_(bank), dir_(dir), force_(force) {}

    // Writes sample into DIR as leaf; false with the reason in error.
    bool Write(const bank::Sample& sample, const std::string& leaf, std::string& error) {
        // Comes before any file is created and before the length is narrowed to 32 bits for the
        // header.
        if (sample.soundLength > kMaxWavSoundBytes) {
            error = "its " + std::to_string(sample.soundLength) +
                    " bytes of sound are more than one WAV file holds (4 GiB)";
            return false;
        }
        // Written under a name of its own and renamed when whole: no half file is left under
        // the sample's name, and with --force a link in DIR is replaced, not followed.
        std::string temporary;
        UniqueFd out;
        // O_EXCL makes openat fail with EEXIST when the name is taken, and just then the next
        // number is tried; another error would only repeat, so it ends the loop.
        for (int attempt = 0; !out && attempt < 100; ++attempt) {
            // For process 812 and sample 3 the names run .qorbank-812-3-0, .qorbank-812-3-1 and so
            // on.
            temporary = ".qorbank-" + std::to_string(pid_) + "-" + std::to_string(sample.index) +
                        "-" + std::to_string(attempt);
            out = UniqueFd(::openat(dir_, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!out && errno != EEXIST) {
                break;
            }
        }
        if (!out) {
            error = std::strerror(errno);
            return false;
        }
        const auto header = WavHeader(std::uint32_t(sample.soundLength));
        bool written = WriteAll(out.Get(), header.data(), header.size(), error) &&
                       CopyRange(bank_, sample.soundOffset, sample.soundLength, out.Get(), error);
        // Closed before the rename, because some file systems report a failed write only at close;
        // such a file must not get the sample's name.
        if (written && out.Close() != 0) {
            error = std::strerror(errno);
            written = false;
        }
        if (written && !Place(temporary, leaf, error)) {
            written = false;
        }
        // Covers a failed write, close or Place alike. The reason is already kept as text in
        // error, so unlinkat may change errno.
        if (!written) {
            ::unlinkat(dir_, temporary.c_str(), 0);
        }
        return written;
    }

private:
    // Gives the finished temporary its final name; when it returns false the temporary is still
    // there for Write to remove. Without force_ it tries renameat2, then a hard link, then a check
    // followed by a plain rename.
    bool Place(const std::string& temporary, const std::string& leaf, std::string& error) {
        if (force_) {
            if (::renameat(dir_, temporary.c_str(), dir_, leaf.c_str()) != 0) {
                error = std::strerror(errno);
                return false;
            }
            return true;
        }
        // A rename that must not replace, or else a new link, fails when the name is taken,
        // whatever took it, in one step.
        if (::renameat2(dir_, temporary.c_str(), dir_, leaf.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            error = "exists already; not overwritten (--force replaces it)";
            return false;
        }
        // Reached when renameat2 failed for a reason other than a taken name, such as a file
        // system without RENAME_NOREPLACE. The link gives the same file a second name, and
        // dropping the temporary one leaves just leaf.
        if (::linkat(dir_, temporary.c_str(), dir_, leaf.c_str(), 0) == 0) {
            ::unlinkat(dir_, temporary.c_str(), 0);
            return true;
        }
        if (errno == EEXIST) {
            error = "exists already; not overwritten (--force replaces it)";
            return false;
        }
        // These three can mean that hard links are not to be had here; another error is a real
        // failure and is reported.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            error = std::strerror(errno);
            return false;
        }
        // A file system without hard links: check, then rename.
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW looks at the link itself, so even a link to nothing counts as a
        // taken name.
        if (::fstatat(dir_, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            error = "exists already; not overwritten (--force replaces it)";
            return false;
        }
        if (::renameat(dir_, temporary.c_str(), dir_, leaf.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    int bank_;
    int dir_;
    bool force_;
    pid_t pid_ = ::getpid();
};

int RunExtract(const Arguments& parsed, const Streams& io) {
    std::string error;
    const std::string& path = parsed.operands[0];
    const std::string& dirPath = parsed.operands[1];
    NoteWriter(io, "extract", path);

    // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO, which the check for
    // a regular file then turns away.
    UniqueFd bankFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!bankFd) {
        ReportError(io, "extract", path, std::strerror(errno));
        return kExitFailure;
    }
    // What cannot be a bank at all makes no DIR.
    struct stat info {};
    if (::fstat(bankFd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportError(io, "extract", path,
                    S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file");
        return kExitFailure;
    }

    std::error_code code;
    std::filesystem::create_directories(dirPath, code);
    UniqueFd dirFd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        // A failed create_directories does not matter if the directory opens all the same; if it
        // does not, that earlier error is the one reported.
        ReportError(io, "extract", dirPath, code ? code.message() : std::strerror(errno));
        return kExitFailure;
    }

    // Each sample is written as the scan reaches it, so that no list of samples is kept.
    Extractor extractor(bankFd.Get(), dirFd.Get(), parsed.Has("--force"));
    UniqueNames names;
    int status = kExitOk;
    const auto extract = [&](const bank::Sample& sample) {
        const std::string leaf = names.Claim(SafeStem(sample.name, sample.index));
        const std::string target = (std::filesystem::path(dirPath) / leaf).string();
        std::string failed;
        if (extractor.Write(sample, leaf, failed)) {
            io.out << Printable(target) << "\n";
        } else {
            ReportError(io, "extract", target,
                        "sample " + std::to_string(sample.index) + " \"" + Printable(sample.name) +
                            "\": " + failed);
            status = kExitProblem;
        }
    };
    bank::Layout layout;
    // Files written before the scan failed stay in the directory.
    if (!bank::ScanBank(bankFd.Get(), layout, error, extract)) {
        ReportError(io, "extract", path, error);
        return kExitFailure;
    }
    // Judged after the scan, so the samples a damaged bank did yield are already written.
    if (layout.verdict != bank::Verdict::WellFormed) {
        ReportError(io, "extract", path, Diagnosis(layout));
        status = kExitProblem;
    }
    return status;
}

} // namespace

// With fewest and most both 2, Dispatch refuses any other count before RunExtract indexes the
// operands.
const Command kExtractCommand{
    .name = "extract",
    .operands = "BANK DIR",
    .fewest = 2,
    .most = 2,
    .operandError = "expects a BANK and a DIR",
    .summary = "writes each sample of BANK as a WAV file into DIR",
    .description = kDescription,
    .options = {Flag("--force", 'f', "replace existing files")},
    .run = RunExtract,
};

} // namespace qorbank
