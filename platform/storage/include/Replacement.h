// SPDX-License-Identifier: GPL-3.0-or-later
// A new file that takes an old one's place only once it is complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
    // need not exist and is not touched. With holdPartial, the replacement keeps the partial file's
    // writer lock from before the name is seen until the rename or the removal, so that
    // another program can tell it from one whose writer is gone (FindPartials); whoever
    // writes it then writes without a lock of its own.
    status_t SetTo(const entry_ref* target, const char* tag, bool holdPartial = false);
    status_t InitCheck() const;

    // The partial file, for whoever writes it.
    status_t GetPartialRef(entry_ref* ref) const;

    // Flushes the partial file to the device, renames it over the target and flushes the
    // folder, so that the new name survives a crash too. B_NOT_ALLOWED once abandoned. Without
    // replace the partial file takes the name only while nothing has it (B_FILE_EXISTS when
    // something does, and the partial file stays for Abandon).
    status_t Commit(bool replace = true);
    // Removes the partial file. Safe from any thread, also while another one writes the file
    // or commits; does nothing once committed.
    status_t Abandon();

    // Whether leaf names a partial file of that tag; target gets the (possibly shortened)
    // leaf of the file it was meant to replace.
    static bool IsPartialName(const std::string& leaf, const char* tag,
                              std::string* target = nullptr);

    // A partial file found beside a target: its writer still at work (it holds the partial
    // file's writer lock), gone, or not to be told where the file system keeps no locks.
    enum class Writer { Live, Gone, Unknown };
    struct Leftover {
        std::string leaf;
        Writer writer = Writer::Unknown;
    };
    // The partial files of tag meant for target (whose leaf they carry, shortened as SetTo
    // shortens it), in name order. Empty when the folder cannot be read.
    static std::vector<Leftover> FindPartials(const entry_ref* target, const char* tag);
    // Removes the partial file leaf beside target if its writer is gone: its writer lock is
    // taken first, so that a live writer's file is never removed. B_BUSY when a writer holds
    // it, B_UNSUPPORTED where the file system keeps no locks (it is left), B_BAD_VALUE for a
    // name that is no partial file of tag.
    static status_t RemoveIfStale(const entry_ref* target, const char* tag,
                                  const std::string& leaf);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
