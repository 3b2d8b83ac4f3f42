// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriterLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Errors.h"

namespace {

// The whole file, however long it grows.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // must be 0 for open-file-description locks
    return lock;
}

bool NoLocksHere(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

} // namespace

status_t lock_for_writing(int fd) {
    if (fd < 0) {
        return B_BAD_VALUE;
    }
    struct flock lock = WholeFile(F_WRLCK);
    int result = 0;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return B_OK;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return B_BUSY;
    }
    return NoLocksHere(errno) ? B_UNSUPPORTED : status_from_errno(errno);
}

status_t is_locked_for_writing(int fd, bool* locked) {
    if (fd < 0 || locked == nullptr) {
        return B_BAD_VALUE;
    }
    // Asking whether a write lock could be taken reports any lock held elsewhere, and takes
    // none: a reader never stands in a writer's way.
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        return NoLocksHere(errno) ? B_UNSUPPORTED : status_from_errno(errno);
    }
    *locked = lock.l_type != F_UNLCK;
    return B_OK;
}

status_t is_locked_for_writing(const char* path, bool* locked) {
    if (path == nullptr || locked == nullptr) {
        return B_BAD_VALUE;
    }
    // Non-blocking: a FIFO at path must not hold the question up.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return status_from_errno(errno);
    }
    const status_t status = is_locked_for_writing(fd, locked);
    ::close(fd);
    return status;
}
