// SPDX-License-Identifier: GPL-3.0-or-later
#include "Node.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

#include "Entry.h"
#include "Errors.h"
#include "Path.h"
#include "WriterLock.h"

namespace {

// Attributes live in the "user." namespace of the file's extended attributes.
std::string XattrName(const char* name) {
    return std::string("user.") + name;
}

} // namespace

// The node owns its descriptor, and fd_ is -1 whenever nothing is open, so closing again does no
// harm. The writer lock belongs to the open file and is released here too.
BNode::~BNode() {
    Unset();
}

status_t BNode::OpenNode(const entry_ref* ref, int openFlags, int createMode) {
    // The old node is closed before the new one is tried, so a failed open leaves nothing open and
    // InitCheck gives the reason.
    Unset();
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        return status_ = path.InitCheck();
    }
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor, and with it any writer lock, from passing to a program
        // started by exec.
        fd = ::open(path.Path(), openFlags | O_CLOEXEC, createMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return status_ = status_from_errno(errno);
    }
    fd_ = fd;
    return status_ = B_OK;
}

void BNode::Unset() {
    Close();
}

status_t BNode::Fail(status_t reason) {
    Close();
    // Set after Close, which would overwrite the reason with B_NO_INIT.
    return status_ = reason;
}

status_t BNode::Close() {
    if (fd_ < 0) {
        status_ = B_NO_INIT;
        return B_NO_INIT;
    }
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
    const int result = ::close(fd_);
    // Saved at once, before another call can change errno.
    const int error = errno;
    fd_ = -1;
    status_ = B_NO_INIT;
    return result == 0 ? B_OK : status_from_errno(error);
}

status_t BNode::Sync() {
    if (fd_ < 0) {
        return B_NO_INIT;
    }
    return ::fsync(fd_) == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::LockForWriting() {
    if (fd_ < 0) {
        return B_NO_INIT;
    }
    return lock_for_writing(fd_);
}

status_t BNode::IsLockedForWriting(bool* locked) const {
    if (fd_ < 0) {
        return B_NO_INIT;
    }
    return is_locked_for_writing(fd_, locked);
}

ssize_t BNode::WriteAttr(const char* name, const void* buffer, size_t size) {
    if (fd_ < 0) {
        return B_NO_INIT;
    }
    if (name == nullptr || (buffer == nullptr && size > 0)) {
        return B_BAD_VALUE;
    }
    // Flags of 0 create the attribute or replace its whole value, whichever applies. A null buffer
    // with size 0 stores an empty one.
    if (::fsetxattr(fd_, XattrName(name).c_str(), buffer, size, 0) != 0) {
        return status_from_errno(errno);
    }
    return ssize_t(size);
}

ssize_t BNode::ReadAttr(const char* name, void* buffer, size_t size) const {
    if (fd_ < 0) {
        return B_NO_INIT;
    }
    if (name == nullptr) {
        return B_BAD_VALUE;
    }
    // With size 0 nothing is copied and the length of the value is returned, which ReadAttrString
    // relies on. A buffer that is too small but not empty is an error, not a partial read.
    const ssize_t done = ::fgetxattr(fd_, XattrName(name).c_str(), buffer, size);
    if (done < 0) {
        return errno == ENODATA ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
    }
    return done;
}

status_t BNode::ReadAttrString(const char* name, std::string* value) const {
    if (value == nullptr) {
        return B_BAD_VALUE;
    }
    // Two passes: the first asks for the length, the second fetches the bytes.
    const ssize_t size = ReadAttr(name, nullptr, 0);
    if (size < 0) {
        return status_t(size);
    }
    std::string text(size_t(size), '\0');
    const ssize_t done = ReadAttr(name, text.data(), text.size());
    if (done < 0) {
        return status_t(done);
    }
    // The value may have shrunk between the passes. The caller's string is replaced only after
    // both succeeded.
    text.resize(size_t(done));
    *value = std::move(text);
    return B_OK;
}
