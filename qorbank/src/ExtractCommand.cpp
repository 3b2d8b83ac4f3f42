// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank extract: each sample of a bank as a WAV file of its own.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "BankReader.h"
#include "BankText.h"
#include "Causes.h"
#include "Cli.h"
#include "Io.h"
#include "SafeNames.h"
#include "SampleChoice.h"
#include "Text.h"
#include "UniqueFd.h"
#include "WavFile.h"
#include "Writers.h"

namespace qorbank {

namespace {

// Copies the sound of samples out of a bank, behind a new WAV header, into files or onto standard
// output. RunExtract is the way in: a call with -o goes on to ExtractOne, any other fills a
// folder. Both open the bank with OpenBank, resolve named samples with Chosen, whose pointers lead
// into a Layout that must stay alive, and write files through Extractor. In a folder run a sample
// that fails sets status 1 and the next one is still tried. A bank whose verdict is not WellFormed
// is reported last, after the writing.
constexpr const char* kDescription = R"(
Writes each sample of BANK into DIR (created when missing) as a 16-bit 44,100 Hz stereo WAV
file named after the sample: its own extension is replaced by .wav, characters a file name
cannot hold become '_', a leading '.' is dropped, and names that would repeat get -2, -3, ...
Given SAMPLEs, only those are written, in the order given: a SAMPLE is a number as list shows
it, or a sample's exact name (#N is always the Nth, =NAME always the one named NAME). Each file
written is named on standard output. An existing file is never overwritten unless --force is
given. A bank that is not whole gives the samples that are, with exit status 1.

With -o FILE, the one SAMPLE named is written to FILE as a WAV file, or to standard output
when FILE is '-' (never to a terminal): qorbank extract -o - BANK 3 | aplay

Exit status: 0 when every sample asked for was written, 1 when one could not be or the bank is
not whole, 2 for a usage error, a SAMPLE that names no sample, or a BANK or DIR that cannot be
read or made.
)";

// Borrows both descriptors and closes neither, so they must stay open as long as it is used. Names
// are resolved against the folder's descriptor, so the files land in the folder that was opened
// even if its path is renamed meanwhile.
class Extractor {
public:
    Extractor(int bank, int dir, bool force) : bank_(bank), dir_(dir), force_(force) {}

    // Writes sample into DIR as leaf; false with the reason in error.
    bool Write(const bank::Sample& sample, const std::string& leaf, std::string& error) {
        // Checked first because the cast to std::uint32_t below would wrap a longer length, and
        // while there is no temporary file to remove yet.
        if (sample.soundLength > kMaxWavSoundBytes) {
            error = "its " + std::to_string(sample.soundLength) +
                    " bytes of sound are more than one WAV file holds (4 GiB)";
            return false;
        }
        // Written under a name of its own and renamed when whole: no half file is left under
        // the sample's name, and with --force a link in DIR is replaced, not followed.
        std::string temporary;
        UniqueFd out;
        // Process, sample and attempt make up the name, as in .qorbank-812-3-0. O_EXCL fails on a
        // name that is taken, and only that error (EEXIST) is worth another number; any other ends
        // the loop, with errno kept for the message below.
        for (int attempt = 0; !out && attempt < 100; ++attempt) {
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
        // Closed before it is renamed, because some file systems report a failed write only at
        // close, and such a file must not get the sample's name.
        if (written && out.Close() != 0) {
            error = std::strerror(errno);
            written = false;
        }
        if (written && !Place(temporary, leaf, error)) {
            written = false;
        }
        // Place leaves the temporary file where it is when it fails, so this one call cleans up
        // after every failure since the open.
        if (!written) {
            ::unlinkat(dir_, temporary.c_str(), 0);
        }
        return written;
    }

private:
    // Gives the finished temporary file its final name. With --force a plain rename replaces what
    // is there. Without it three ways are tried in turn: a rename that refuses to replace, a hard
    // link, then a look followed by a rename. EEXIST from either of the first two is final.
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
        // Reached when renameat2 failed for a reason other than a taken name, for example because
        // the file system does not support RENAME_NOREPLACE. The link gives the same file a second
        // name, so the temporary one has to be removed afterwards.
        if (::linkat(dir_, temporary.c_str(), dir_, leaf.c_str(), 0) == 0) {
            ::unlinkat(dir_, temporary.c_str(), 0);
            return true;
        }
        if (errno == EEXIST) {
            error = "exists already; not overwritten (--force replaces it)";
            return false;
        }
        // These three errors can mean that hard links are not to be had here, which leaves the
        // last way worth trying. Any other, such as a full disk, refuses the sample.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            error = std::strerror(errno);
            return false;
        }
        // A file system without hard links: check, then rename.
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link count as taken even when it points to nothing. Only
        // ENOENT lets the rename below go ahead.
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
    // Keeps the temporary names of two processes writing into the same folder apart.
    pid_t pid_ = ::getpid();
};

// The bank at path, open for reading; false when it cannot be a bank at all, reported.
bool OpenBank(const Streams& io, const std::string& path, UniqueFd& bankFd) {
    // O_NONBLOCK keeps the open from waiting when path is a FIFO without a writer; the check for a
    // regular file below then turns it away.
    bankFd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!bankFd) {
        ReportError(io, "extract", path, Refined(path, std::strerror(errno)));
        return false;
    }
    struct stat info {};
    if (::fstat(bankFd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportError(io, "extract", path,
                    S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file");
        return false;
    }
    return true;
}

// The samples that operands name, in their order, each once; false when one names none.
bool Chosen(const Streams& io, const std::string& path, const bank::Layout& layout,
            const std::vector<std::string>& operands, std::vector<const bank::Sample*>& chosen) {
    // One mark per sample, by index: a sample asked for as 3 and again by its name is kept once,
    // at its first place. The pointers in chosen lead into layout.samples, so layout must outlive
    // them and its samples must not be added to or removed.
    std::vector<bool> taken(layout.samples.size(), false);
    for (const std::string& operand : operands) {
        std::size_t index = 0;
        std::string reason;
        if (!ChooseSample(layout.samples, operand, index, reason)) {
            ReportError(io, "extract", path, reason);
            return false;
        }
        if (!taken[index]) {
            taken[index] = true;
            chosen.push_back(&layout.samples[index]);
        }
    }
    return true;
}

// One sample as a WAV file on standard output, which must be no terminal.
int ToStandardOutput(const Streams& io, int bankFd, const bank::Sample& sample) {
    if (::isatty(STDOUT_FILENO) == 1) {
        return UsageError(io, "extract",
                          "standard output is a terminal; send the sound to a "
                          "file or a pipe");
    }
    std::string error;
    if (sample.soundLength > kMaxWavSoundBytes) {
        ReportError(io, "extract", "standard output",
                    Describe(sample) + " holds more sound than one WAV file holds (4 GiB)");
        return kExitProblem;
    }
    // The sound goes to the descriptor directly, past the stream, so text still held in io.out has
    // to leave first or it would end up behind the sound.
    io.out.flush();
    const auto header = WavHeader(std::uint32_t(sample.soundLength));
    if (!WriteAll(STDOUT_FILENO, header.data(), header.size(), error) ||
        !CopyRange(bankFd, sample.soundOffset, sample.soundLength, STDOUT_FILENO, error)) {
        ReportError(io, "extract", "standard output", error);
        return kExitFailure;
    }
    return kExitOk;
}

// With -o FILE: the one SAMPLE named, into FILE or onto standard output.
int ExtractOne(const Arguments& parsed, const Streams& io) {
    const std::string& path = parsed.operands[0];
    const std::string file = parsed.Value("--output");
    if (parsed.operands.size() != 2) {
        return UsageError(io, "extract", "-o FILE takes a BANK and one SAMPLE");
    }
    UniqueFd bankFd;
    if (!OpenBank(io, path, bankFd)) {
        return kExitFailure;
    }
    bank::Layout layout;
    std::string error;
    std::vector<const bank::Sample*> chosen;
    if (!bank::ScanBank(bankFd.Get(), layout, error)) {
        ReportError(io, "extract", path, error);
        return kExitFailure;
    }
    if (!Chosen(io, path, layout, {parsed.operands[1]}, chosen)) {
        return kExitFailure;
    }
    int status = kExitOk;
    if (file == "-") {
        status = ToStandardOutput(io, bankFd.Get(), *chosen[0]);
    } else {
        const std::filesystem::path target(file);
        // For "out.wav" the parent is empty and the folder is "."; for "a/out.wav" it is "a".
        // Unlike DIR, this folder is not created when missing.
        const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
        UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A path that ends in a slash, such as "out/", has an empty file name. dirFd tells the two
        // cases apart, since errno has a meaning here only when the open failed.
        if (!dirFd || target.filename().empty()) {
            ReportError(io, "extract", file, dirFd ? "names a folder" : std::strerror(errno));
            return kExitFailure;
        }
        Extractor extractor(bankFd.Get(), dirFd.Get(), parsed.Has("--force"));
        if (extractor.Write(*chosen[0], target.filename().string(), error)) {
            io.out << Printable(file) << "\n";
        } else {
            ReportError(io, "extract", file, Describe(*chosen[0]) + ": " + error);
            status = kExitProblem;
        }
    }
    if (layout.verdict != bank::Verdict::WellFormed) {
        ReportError(io, "extract", path, Diagnosis(layout));
        // The larger status wins, so a 2 from a failed write to standard output is not lowered to
        // 1.
        status = std::max(status, kExitProblem);
    }
    return status;
}

int RunExtract(const Arguments& parsed, const Streams& io) {
    const std::string& path = parsed.operands[0];
    NoteWriter(io, "extract", path);
    if (parsed.Has("--output")) {
        return ExtractOne(parsed, io);
    }
    if (parsed.operands.size() < 2) {
        return UsageError(io, "extract", "expects a BANK and a DIR (or -o FILE and a SAMPLE)");
    }
    const std::string& dirPath = parsed.operands[1];
    std::string error;
    UniqueFd bankFd;
    // What cannot be a bank at all makes no DIR.
    if (!OpenBank(io, path, bankFd)) {
        return kExitFailure;
    }
    const std::vector<std::string> asked(parsed.operands.begin() + 2, parsed.operands.end());
    bank::Layout chosenFrom;
    std::vector<const bank::Sample*> chosen;
    // The named samples are all resolved before DIR is made, so one that names nothing ends the
    // run with nothing written.
    if (!asked.empty() && (!bank::ScanBank(bankFd.Get(), chosenFrom, error) ||
                           !Chosen(io, path, chosenFrom, asked, chosen))) {
        // Chosen reports its own failure and does not touch error, so text found here is from
        // ScanBank and has not been shown yet.
        if (!error.empty()) {
            ReportError(io, "extract", path, error);
        }
        return kExitFailure;
    }

    std::error_code code;
    std::filesystem::create_directories(dirPath, code);
    UniqueFd dirFd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The open decides, not create_directories. If both failed, code holds the earlier reason and
    // is preferred to errno.
    if (!dirFd) {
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
    // With SAMPLEs the scan is already done and only the chosen ones are written. Without them
    // extract runs as the scan's callback, so files written before a scan fails stay in DIR
    // although the status is 2.
    if (!asked.empty()) {
        for (const bank::Sample* sample : chosen) {
            extract(*sample);
        }
        layout = std::move(chosenFrom);
    } else if (!bank::ScanBank(bankFd.Get(), layout, error, extract)) {
        ReportError(io, "extract", path, error);
        return kExitFailure;
    }
    if (layout.verdict != bank::Verdict::WellFormed) {
        ReportError(io, "extract", path, Diagnosis(layout));
        status = kExitProblem;
    }
    return status;
}

} // namespace

// The operand limits span both forms of the command, so they are wide: a lone BANK gets through to
// RunExtract, which asks for DIR, and ExtractOne insists on exactly two operands.
const Command kExtractCommand{
    .name = "extract",
    .operands = "BANK DIR [SAMPLE...]",
    .fewest = 1,
    .most = SIZE_MAX,
    .operandError = "expects a BANK and a DIR",
    .summary = "writes samples of BANK as WAV files into DIR, or one to FILE",
    .description = kDescription,
    .options = {Flag("--force", 'f', "replace existing files"),
                Valued("--output", 'o', "FILE",
                       "write the one SAMPLE to FILE, or to standard output for '-'")},
    .run = RunExtract,
};

} // namespace qorbank
