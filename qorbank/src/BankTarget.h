// SPDX-License-Identifier: GPL-3.0-or-later
// The file a build makes: BANK checked, held against other writers, and written as a partial
// file beside it that takes its place only when the bank is complete.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <Entry.h>
#include <File.h>
#include <Replacement.h>

#include "Inputs.h"
#include "Writers.h"

namespace qorbank {

class BankTarget {
public:
    // Resolves bank as the kernel does (a link to a file is written through) and says why it
    // must not be built, or nothing: an existing file is replaced only with force, and a
    // folder or a special file never. Changes nothing on disk.
    std::string Check(const std::string& bank, bool force);

    // The input that is the bank itself (the same device and inode, whatever path names it),
    // or null. Only files already there can be the bank.
    const Input* FindSelf(const std::vector<Input>& inputs) const;

    // Takes the bank's writer lock when it is there, removes the partial files that earlier
    // writers of the bank left when they were killed (RemovedPartials), and creates the
    // partial file, held under its own writer lock until it is renamed or removed, so that it
    // tells a live writer. B_BUSY when another program writes the bank, also a new one whose
    // partial file is still held.
    status_t Open();
    // The leaves of the partial files that Open removed.
    const std::vector<std::string>& RemovedPartials() const { return removed_; }

    // Where the bank is written until Commit.
    const std::string& Folder() const { return ref_.directory_path(); }
    const std::string& PartialName() const { return partial_.name; }
    std::string PartialPath() const;
    // The bank's resolved path, and whether a file was there before the build.
    std::string Path() const;
    bool Existed() const { return existed_; }

    // Puts the finished partial file in the bank's place (flushed, renamed, folder flushed).
    // Without force a bank that was not there takes the name only while nothing else has it:
    // B_FILE_EXISTS when another program created a file there meanwhile.
    status_t Commit();
    // Removes the partial file, leaving the bank as it was. Safe from any thread, at any time.
    // False once committed: then the new bank is in place and there is nothing to undo.
    bool Abandon();

private:
    mutable std::mutex mutex_;
    entry_ref ref_;
    bool existed_ = false;
    bool force_ = false;
    BFile lock_; // the writer lock on the bank's file when it is there, held until the end
    std::vector<std::string> removed_;
    BReplacement replacement_;
    entry_ref partial_;
    bool committed_ = false;
};

} // namespace qorbank
