// SPDX-License-Identifier: GPL-3.0-or-later
#include "Writers.h"

#include <filesystem>

#include <Entry.h>
#include <Errors.h>
#include <Replacement.h>
#include <WriterLock.h>

#include "Text.h"

namespace qorbank {

namespace {

// The partial files of bank: beside the file it leads to when it is a link.
std::vector<BReplacement::Leftover> PartialsOf(const std::string& bank, entry_ref& ref) {
    if (get_ref_for_path(bank.c_str(), &ref) != B_OK) {
        return {};
    }
    if (const BEntry followed(bank.c_str(), true);
        followed.InitCheck() == B_OK && followed.Exists()) {
        followed.GetRef(&ref);
    }
    return BReplacement::FindPartials(&ref, kPartialTag);
}

std::string Beside(const entry_ref& ref, const std::string& leaf) {
    return (std::filesystem::path(ref.directory_path()) / leaf).string();
}

} // namespace

bool LockBank(const Streams& io, std::string_view command, const std::string& bank, int fd) {
    const status_t status = lock_for_writing(fd);
    // Where locking is not supported the command goes on without it, so true does not prove that a
    // lock is held.
    if (status == B_OK || status == B_UNSUPPORTED) {
        return true;
    }
    // A busy bank is an ordinary case and gets a sentence of its own; other failures are reported
    // with the status in words.
    if (status == B_BUSY) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is open for writing in another program\n";
    } else {
        ReportError(io, command, bank, "cannot lock it for writing: " + status_text(status));
    }
    return false;
}

void NoteWriter(const Streams& io, std::string_view command, const std::string& bank) {
    bool locked = false;
    // Two signs of a writer: a lock on the bank itself, or a live partial file for a bank that is
    // not there yet. A lock query that fails counts as not locked, so no warning rests on a guess.
    if ((is_locked_for_writing(bank.c_str(), &locked) == B_OK && locked) || BeingBuilt(bank)) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is being written by another program; what it holds may still change\n";
    }
}

bool BeingBuilt(const std::string& bank) {
    // A bank that exists is never "being built", even if a live partial file lies beside it; that
    // case is left to the lock.
    if (BEntry(bank.c_str(), true).Exists()) {
        return false;
    }
    entry_ref ref;
    for (const BReplacement::Leftover& leftover : PartialsOf(bank, ref)) {
        if (leftover.writer == BReplacement::Writer::Live) {
            return true;
        }
    }
    return false;
}

void NoteStalePartials(const Streams& io, std::string_view command, const std::string& bank) {
    // PartialsOf fills ref before the loop body runs, and Beside takes the folder from it. For a
    // bank given as a link, that is the folder of the file it leads to, where the partial files
    // are.
    entry_ref ref;
    for (const BReplacement::Leftover& leftover : PartialsOf(bank, ref)) {
        // Partial files of live writers are passed over: they are still in use, and NoteWriter is
        // what tells of them.
        if (leftover.writer == BReplacement::Writer::Gone) {
            io.err << "qorbank " << command << ": " << Printable(Beside(ref, leftover.leaf))
                   << " was left by a writer of " << Printable(bank)
                   << " that was stopped; the next build of it removes the file\n";
        }
    }
}

// Only reports: the caller has done the removing and passes the folder and the leaf names that
// went.
void NoteRemovedPartials(const Streams& io, std::string_view command, const std::string& bank,
                         const std::string& folder, const std::vector<std::string>& leaves) {
    for (const std::string& leaf : leaves) {
        io.err << "qorbank " << command << ": removed "
               << Printable((std::filesystem::path(folder) / leaf).string())
               << ", left by a writer of " << Printable(bank) << " that was stopped\n";
    }
}

void NotePartial(const Streams& io, std::string_view command, const std::string& bank) {
    const std::string leaf = std::filesystem::path(bank).filename().string();
    std::string target;
    // Judged by the name alone, without opening the file; target receives the name of the bank the
    // partial file was meant for.
    if (BReplacement::IsPartialName(leaf, kPartialTag, &target)) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is what a build that was stopped left of " << Printable(target)
               << ", which it did not replace; removing it loses nothing else\n";
    }
}

} // namespace qorbank
