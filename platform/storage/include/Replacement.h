// SPDX-License-Identifier: GPL-3.0-or-later
// A new file that takes an old one's place only once it is complete.
#pragma once

#include <memory>
#include <string>

#include "SupportDefs.h"

struct entry_ref;

// Until Commit the target is untouched: the new contents go into a partial file beside it, in
// the same folder (so that the rename cannot cross file systems), and an abandoned replacement
// leaves nothing behind. After a crash the target is the old file or the new one, whole; only
// the partial file may remain, under a name that says what it is.
class BReplacement {
public:
    BReplacement();
    ~BReplacement(); // abandons what was not committed
    BReplacement(const BReplacement&) = delete;
    BReplacement& operator=(const BReplacement&) = delete;

    // Creates the empty partial file ".NAME.TAG-partial-XXXXXX" in target's folder (NAME the
    // target's leaf, shortened to fit; XXXXXX six random letters and digits), mode 0644 less
    // the umask; on commit it takes the permissions of the target it replaces. The target
    // need not exist and is not touched.
    status_t SetTo(const entry_ref* target, const char* tag);
    status_t InitCheck() const;

    // The partial file, for whoever writes it.
    status_t GetPartialRef(entry_ref* ref) const;

    // Flushes the partial file to the device, renames it over the target and flushes the
    // folder, so that the new name survives a crash too. B_NOT_ALLOWED once abandoned.
    status_t Commit();
    // Removes the partial file. Safe from any thread, also while another one writes the file
    // or commits; does nothing once committed.
    status_t Abandon();

    // Whether leaf names a partial file of that tag; target gets the (possibly shortened)
    // leaf of the file it was meant to replace.
    static bool IsPartialName(const std::string& leaf, const char* tag,
                              std::string* target = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
