// SPDX-License-Identifier: GPL-3.0-or-later
#include "Writers.h"

#include <Errors.h>
#include <WriterLock.h>

#include "Text.h"

namespace qorbank {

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
    if (is_locked_for_writing(bank.c_str(), &locked) == B_OK && locked) {
        io.err << "qorbank " << command << ": " << Printable(bank)
               << " is being written by another program; what it holds may still change\n";
    }
}

} // namespace qorbank
