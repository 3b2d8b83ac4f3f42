// SPDX-License-Identifier: GPL-3.0-or-later
#include "Writers.h"

#include <filesystem>

#include <Errors.h>
#include <Replacement.h>
#include <WriterLock.h>

#include "Text.h"

namespace qorbank {

// B_OK and B_UNSUPPORTED both let the command go on. Any other status prints one message and
// answers false, and the caller must then stop before it changes the bank.
bool LockBank(const Streams& io, std::string_view command, const std::string& bank, int fd) {
    const status_t status = lock_for_writing(fd);
    if (status == B_OK || status == B_UNSUPPORTED) {
        return true;
    }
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
    // A failed query is passed over in silence, since the note only informs; locked is looked at
    // only once the call has succeeded.
    if (is_locked_for_writing(bank.c_str(), &locked) == B_OK && locked) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is being written by another program; what it holds may still change\n";
    }
}

void NotePartial(const Streams& io, std::string_view command, const std::string& bank) {
    // Only the last part of the path is tested, so folder names play no part, and target is
    // derived from that leaf alone. The message therefore shows the full path of the partial file
    // but not of its target.
    const std::string leaf = std::filesystem::path(bank).filename().string();
    std::string target;
    if (BReplacement::IsPartialName(leaf, kPartialTag, &target)) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is what a build that was stopped left of " << Printable(target)
               << ", which it did not replace; removing it loses nothing else\n";
    }
}

} // namespace qorbank
