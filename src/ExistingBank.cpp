// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExistingBank.h"

#include <WriterLock.h>

#include "BankReader.h"
#include "BankText.h"

ExistingBank ExamineBank(const std::string& path) {
    ExistingBank existing;
    // Whatever it holds, a file being written is not the window's to replace or add to.
    if (bool locked = false; is_locked_for_writing(path.c_str(), &locked) == B_OK && locked) {
        existing.kind = ExistingBank::Kind::InUse;
        if (const std::optional<lock_holder> holder = writer_lock_holder(path.c_str())) {
            existing.writer = holder->name + ", process " + std::to_string(holder->pid);
        }
        return existing;
    }
    bank::Layout layout;
    std::string error;
    // Without a whole header of its own it is some other file, whatever it holds.
    if (!bank::ReadBank(path, layout, error) || layout.wholeEnd == 0) {
        return existing;
    }
    existing.samples = int64(layout.samples.size());
    if (layout.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0) {
        existing.kind = ExistingBank::Kind::Complete;
        existing.endRecord = off_t(layout.endRecord);
    } else {
        existing.kind = ExistingBank::Kind::Damaged;
        existing.reason = qorbank::Diagnosis(layout);
    }
    return existing;
}
