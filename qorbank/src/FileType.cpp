// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileType.h"

#include <Entry.h>
#include <File.h>
#include <NodeInfo.h>

#include "BankFormat.h"

namespace qorbank {

namespace {

// Reads and sets a file's type through BNodeInfo; FileTypeOf and GiveBankType both go through
// Open, which resolves the path to an entry_ref first.
status_t Open(const std::string& path, BFile& file) {
    entry_ref ref;
    status_t status = get_ref_for_path(path.c_str(), &ref);
    return status == B_OK ? file.SetTo(&ref, B_READ_ONLY) : status;
}

} // namespace

std::string FileTypeOf(const std::string& path) {
    BFile file;
    char type[B_MIME_TYPE_LENGTH];
    // The || stops at the first failure, so GetType runs on an opened file only and type is not
    // used unless it was filled.
    if (Open(path, file) != B_OK || BNodeInfo(&file).GetType(type) != B_OK) {
        return {};
    }
    return type;
}

std::string GiveBankType(const std::string& path) {
    BFile file;
    status_t status = Open(path, file);
    if (status == B_OK) {
        status = BNodeInfo(&file).SetType(bank::kFileType);
    }
    return status == B_OK ? std::string() : status_text(status);
}

} // namespace qorbank
