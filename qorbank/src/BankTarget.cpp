// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankTarget.h"

#include <sys/stat.h>

#include <Errors.h>
#include <Path.h>
#include <StorageDefs.h>

#include "BankReader.h"
#include "Causes.h"

namespace qorbank {

namespace {

// True when path holds something other than a bank that a build would destroy.
bool HoldsOtherData(const std::string& path) {
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(path, layout, error)) {
        return true;
    }
    // A bank cut short is still a bank; only a file that does not begin as one is other data.
    return layout.verdict == bank::Verdict::Damaged && layout.wholeEnd == 0 &&
           layout.problemOffset == 0 && layout.fileSize > 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string BankTarget::Check(const std::string& bank, bool force) {
    force_ = force;
    if (status_t status = get_ref_for_path(bank.c_str(), &ref_); status != B_OK) {
        return "cannot create it: " + status_text(status);
    }
    if (ref_.name == "." || ref_.name == "..") {
        return "names a folder, not a file";
    }
    // A link leading to a file stands for that file, as opening BANK would write it.
    BEntry followed(Path().c_str(), true);
    entry_ref target;
    if (followed.InitCheck() == B_OK && followed.Exists() && followed.GetRef(&target) == B_OK) {
        ref_ = target;
    }
    struct stat info {};
    existed_ = ::lstat(Path().c_str(), &info) == 0;
    if (!existed_) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder";
    }
    if (!S_ISREG(info.st_mode)) {
        const std::string link = S_ISLNK(info.st_mode) ? LinkProblem(Path()) : std::string();
        return link.empty() ? "is not a regular file" : link;
    }
    if (!force) {
        return HoldsOtherData(Path()) ? "exists and is not a bank; --force replaces it"
                                      : "exists; --force replaces it";
    }
    return {};
}

const Input* BankTarget::FindSelf(const std::vector<Input>& inputs) const {
    struct stat bank {};
    if (!existed_ || ::stat(Path().c_str(), &bank) != 0) {
        return nullptr;
    }
    for (const Input& input : inputs) {
        struct stat info {};
        if (input.refusal.empty() && ::stat(input.path.c_str(), &info) == 0 &&
            SameFile(info, bank)) {
            return &input;
        }
    }
    return nullptr;
}

status_t BankTarget::Open() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (existed_) {
        if (const status_t status = lock_.SetTo(&ref_, B_READ_WRITE | B_LOCK_FOR_WRITING);
            status != B_OK) {
            return status;
        }
    }
    for (const BReplacement::Leftover& leftover : BReplacement::FindPartials(&ref_, kPartialTag)) {
        // Nothing holds a new bank's name while it is built: its partial file's lock tells.
        if (leftover.writer == BReplacement::Writer::Live && !existed_) {
            return B_BUSY;
        }
        if (leftover.writer == BReplacement::Writer::Gone &&
            BReplacement::RemoveIfStale(&ref_, kPartialTag, leftover.leaf) == B_OK) {
            removed_.push_back(leftover.leaf);
        }
    }
    status_t status = replacement_.SetTo(&ref_, kPartialTag, true);
    if (status == B_OK) {
        status = replacement_.GetPartialRef(&partial_);
    }
    return status;
}

std::string BankTarget::Path() const {
    const BPath path(&ref_);
    return path.InitCheck() == B_OK ? path.Path() : std::string();
}

std::string BankTarget::PartialPath() const {
    return Folder() == "/" ? "/" + partial_.name : Folder() + "/" + partial_.name;
}

status_t BankTarget::Commit() {
    const std::lock_guard<std::mutex> hold(mutex_);
    const status_t status = replacement_.Commit(force_);
    // A failed commit leaves the bank as it was, unless only the folder's flush failed after
    // the rename: then the new bank is in place, and the replacement refuses to abandon it.
    committed_ = status == B_OK || replacement_.Abandon() == B_NOT_ALLOWED;
    return status;
}

bool BankTarget::Abandon() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (committed_) {
        return false;
    }
    replacement_.Abandon();
    lock_.Unset();
    return true;
}

} // namespace qorbank
