// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankTarget.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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
    status_t status = B_FILE_EXISTS;
    if (!existed_) {
        // Nothing there yet: an empty file holds the name, so that a second build of the same
        // bank meets the lock as it would on an existing one.
        status = lock_.SetTo(&ref_,
                             B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS | B_LOCK_FOR_WRITING);
        struct stat info {};
        if (status == B_OK && ::stat(Path().c_str(), &info) == 0) {
            holdsName_ = true;
            holderDevice_ = info.st_dev;
            holderInode_ = info.st_ino;
        }
    }
    if (status == B_FILE_EXISTS) {
        status = lock_.SetTo(&ref_, B_READ_WRITE | B_LOCK_FOR_WRITING);
    }
    if (status != B_OK) {
        return status;
    }
    if (status = replacement_.SetTo(&ref_, kPartialTag); status == B_OK) {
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
    const status_t status = replacement_.Commit();
    // A failed commit leaves the bank as it was, unless only the folder's flush failed after
    // the rename: then the new bank is in place, and the replacement refuses to abandon it.
    committed_ = status == B_OK || replacement_.Abandon() == B_NOT_ALLOWED;
    return status;
}

void BankTarget::Abandon() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (committed_) {
        return;
    }
    replacement_.Abandon();
    struct stat info {};
    if (holdsName_ && ::stat(Path().c_str(), &info) == 0 && info.st_dev == holderDevice_ &&
        info.st_ino == holderInode_) {
        ::unlink(Path().c_str());
    }
    holdsName_ = false;
    lock_.Unset();
}

} // namespace qorbank
