// SPDX-License-Identifier: GPL-3.0-or-later
// The file a build makes: BANK checked, held against other writers, and written as a partial
// file beside it that takes its place only when the bank is complete.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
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

    // Takes the bank's writer lock (an empty file holds the name while it is built when there
    // was none) and creates the partial file. B_BUSY when another program writes the bank.
    status_t Open();

    // Where the bank is written until Commit.
    const std::string& Folder() const { return ref_.directory_path(); }
    const std::string& PartialName() const { return partial_.name; }
    std::string PartialPath() const;
    // The bank's resolved path, and whether a file was there before the build.
    std::string Path() const;
    bool Existed() const { return existed_; }

    // Puts the finished partial file in the bank's place (flushed, renamed, folder flushed).
    status_t Commit();
    // Removes the partial file and the name holder, leaving the bank as it was. Safe from any
    // thread, at any time; nothing once committed.
    void Abandon();

private:
    mutable std::mutex mutex_;
    entry_ref ref_;
    bool existed_ = false;
    BFile lock_;             // the writer lock on the bank's file, held until the end
    bool holdsName_ = false; // lock_ is an empty file this build created
    dev_t holderDevice_ = 0; // which file that was, so that nothing else is removed
    ino_t holderInode_ = 0;
    BReplacement replacement_;
    entry_ref partial_;
    bool committed_ = false;
};

} // namespace qorbank
