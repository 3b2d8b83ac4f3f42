// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank play: one sample of a bank through the desktop's sound server.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "BankText.h"
#include "Entry.h"
#include "Io.h"
#include "Rewrite.h"
#include "SampleSound.h"
#include "SoundPlayer.h"
#include "Text.h"
#include "Writers.h"

namespace qorbank {

namespace {

// Plays one sample in four steps: OpenForPlaying opens and scans the bank, FindSample picks the
// sample, ReadSampleSound loads its sound into memory, and Played hands that to BSoundPlayer and
// waits for the end. The sound is read in full before a server is sought, so a read error is told
// without one. Failures to open or read end with kExitFailure, those of the player with
// kExitProblem.
constexpr const char* kDescription = R"(
Plays SAMPLE of BANK to its end through the desktop's sound server (PulseAudio, or PipeWire's
PulseAudio service; PULSE_SERVER names another), and starts none where none runs. A SAMPLE is
a number as list shows it (1 for the first) or a sample's exact name; a name that several
samples have is refused, and they are listed. BANK is only read: the whole samples of a bank
that was cut short play too.

Exit status: 0 when the sample was played to its end, 1 when no sound server could be reached
(or it went away, or the sound failed) or BANK is no bank, 2 for a usage error, a SAMPLE that
names no sample or more than one, or a bank that could not be read.
)";

// Opens and scans BANK, whatever state it is in: the whole samples are what can be played.
int OpenForPlaying(const Streams& io, const std::string& path, SourceBank& source) {
    NoteWriter(io, "play", path);
    source.shown = path;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the check for a regular
    // file could refuse it.
    source.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source.fd) {
        ReportError(io, "play", path, std::strerror(errno));
        return kExitFailure;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is scanned
    // next.
    if (::fstat(source.fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportError(io, "play", path, "is not a regular file");
        return kExitFailure;
    }
    std::string error;
    if (!bank::ScanBank(source.fd.Get(), source.layout, error)) {
        ReportError(io, "play", path, error);
        return kExitFailure;
    }
    // Damage alone is no reason to refuse: a damaged bank passes when wholeEnd is not 0. Only
    // Damaged together with wholeEnd 0 stops here.
    if (source.layout.verdict == bank::Verdict::Damaged && source.layout.wholeEnd == 0) {
        ReportError(io, "play", path, Diagnosis(source.layout));
        return kExitProblem;
    }
    return kExitOk;
}

int Played(const Streams& io, const SourceBank& source, const bank::Sample& sample,
           std::vector<int16> samples) {
    // The player is local to this function, so each return also ends its life; the steps below run
    // in order, and the first that fails is reported with the player's own reason.
    BSoundPlayer player("qorbank");
    if (const status_t server = player.WaitForServer(); server != B_OK) {
        ReportError(io, "play", source.shown, status_text(server) + ": " + player.Reason());
        return kExitProblem;
    }
    // The samples are moved, not copied, into the call; the vector must not be used after this
    // line.
    if (const status_t started = player.Play(std::move(samples), sample.name); started != B_OK) {
        ReportError(io, "play", source.shown, status_text(started) + ": " + player.Reason());
        return kExitProblem;
    }
    // Returning before this wait would destroy the player while the sample was still sounding.
    if (const status_t ended = player.WaitForEnd(); ended != B_OK) {
        ReportError(io, "play", source.shown,
                    Describe(sample) + " was cut off: " + status_text(ended) + ": " +
                        player.Reason());
        return kExitProblem;
    }
    io.out << Printable(source.shown) << ": played " << Describe(sample) << "\n";
    return kExitOk;
}

int RunPlay(const Arguments& parsed, const Streams& io) {
    SourceBank source;
    if (const int opened = OpenForPlaying(io, parsed.operands[0], source); opened != kExitOk) {
        return opened;
    }
    std::size_t index = 0;
    if (!FindSample(io, "play", source, parsed.operands[1], index)) {
        return kExitFailure;
    }
    // A reference into source.layout, valid through Played because source lives until RunPlay
    // returns.
    const bank::Sample& sample = source.layout.samples[index];
    std::vector<int16> samples;
    std::string error;
    entry_ref ref;
    // ReadSampleSound takes an entry_ref rather than the open descriptor, so the path is looked up
    // once more here.
    if (const status_t found = get_ref_for_path(parsed.operands[0].c_str(), &ref); found != B_OK) {
        error = status_text(found);
    } else if (ReadSampleSound(ref, sample, samples, error) == B_OK) {
        return Played(io, source, sample, std::move(samples));
    }
    // Reached when either the lookup or the reading failed; each has left its own text in error.
    ReportError(io, "play", source.shown, error);
    return kExitFailure;
}

} // namespace

const Command kPlayCommand{
    .name = "play",
    .operands = "BANK SAMPLE",
    .fewest = 2,
    .most = 2,
    .operandError = "expects a BANK and one SAMPLE",
    .summary = "plays a sample of BANK through the sound server",
    .description = kDescription,
    .options = {},
    .run = RunPlay,
};

} // namespace qorbank
