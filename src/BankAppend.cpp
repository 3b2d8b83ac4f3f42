// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankAppend.h"

#include <Errors.h>

namespace {

// The reader scans by descriptor; the bank is scanned through the very open file that holds
// its lock, so that the bank judged is the bank written.
class ScannedFile final : public BFile {
public:
    using BFile::Descriptor;
};

} // namespace

status_t OpenBankForAdding(const entry_ref& ref, AddingOpening& opening,
                           const bank::SampleSink& each) {
    auto file = std::make_unique<ScannedFile>();
    // No B_CREATE_FILE: adding needs a bank that is there. The lock comes before any change.
    status_t status = file->SetTo(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    if (status != B_OK) {
        opening.error = status_text(status);
        return status;
    }
    opening.layout = bank::Layout();
    // Streamed: only the count and the end are needed, whatever the number of samples.
    const bank::SampleSink counted = [](const bank::Sample&) {};
    if (!bank::ScanBank(file->Descriptor(), opening.layout, opening.error, each ? each : counted)) {
        return B_IO_ERROR;
    }
    const bank::Layout& layout = opening.layout;
    if (layout.verdict != bank::Verdict::WellFormed || layout.trailingBytes > 0) {
        return B_BAD_DATA;
    }
    // Cut off before anything is added: from here until the new end record the bank reads as
    // cut short after its last whole sample, never as a bank with samples after its end.
    const auto end = off_t(layout.endRecord);
    if (const off_t at = file->Seek(end, SEEK_FROM_START); at != end) {
        status = at < 0 ? status_t(at) : B_IO_ERROR;
        opening.error = "cannot go to its end: " + status_text(status);
        return status;
    }
    if (status = file->SetSize(end); status != B_OK) {
        opening.error = "cannot remove its end record: " + status_text(status);
        return status;
    }
    opening.file = std::move(file);
    return B_OK;
}

bool IsLeafName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
