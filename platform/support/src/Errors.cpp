// SPDX-License-Identifier: GPL-3.0-or-later
#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// errno values that have a status code of their own; the rest travel as B_POSIX_ERROR_BASE + errno.
constexpr std::pair<int, status_t> kErrnoCodes[] = {
    {ENOMEM, B_NO_MEMORY},
    {EIO, B_IO_ERROR},
    {EACCES, B_PERMISSION_DENIED},
    {EPERM, B_NOT_ALLOWED},
    {EINVAL, B_BAD_VALUE},
    {ETIMEDOUT, B_TIMED_OUT},
    {EINTR, B_INTERRUPTED},
    {EAGAIN, B_WOULD_BLOCK},
    {ECANCELED, B_CANCELED},
    {EBUSY, B_BUSY},
    {EEXIST, B_FILE_EXISTS},
    {ENOENT, B_ENTRY_NOT_FOUND},
    {ENAMETOOLONG, B_NAME_TOO_LONG},
    {ENOTDIR, B_NOT_A_DIRECTORY},
    {ENOTEMPTY, B_DIRECTORY_NOT_EMPTY},
    {ENOSPC, B_DEVICE_FULL},
    {EROFS, B_READ_ONLY_DEVICE},
    {EISDIR, B_IS_A_DIRECTORY},
    {EMFILE, B_NO_MORE_FDS},
    {EXDEV, B_CROSS_DEVICE_LINK},
    {ELOOP, B_LINK_LIMIT},
    {EPIPE, B_BUSTED_PIPE},
    {ENOTSUP, B_UNSUPPORTED},
};

// The text points at string literals, which live as long as the program, so nothing here is ever
// freed.
struct Description {
    status_t code;
    const char* text;
};

// Codes that do not come from errno.
constexpr Description kOwnTexts[] = {
    {B_OK, "No error"},
    {B_ERROR, "General error"},
    {B_BAD_INDEX, "Index out of range"},
    {B_BAD_TYPE, "Bad type"},
    {B_MISMATCHED_VALUES, "Mismatched values"},
    {B_NAME_NOT_FOUND, "Name not found"},
    {B_NAME_IN_USE, "Name in use"},
    {B_NO_INIT, "Not initialised"},
    {B_BAD_DATA, "Bad data"},
    {B_BAD_PORT_ID, "The target no longer exists"},
    {B_FILE_ERROR, "File error"},
    {B_MEDIA_BAD_FORMAT, "Bad media format"},
    {B_MEDIA_NO_SOUND_SERVER, "No sound server"},
    {B_LAST_BUFFER_ERROR, "No more data"},
};

} // namespace

// Success is answered before the table is searched, since it has no entry there and would
// otherwise come out as the bare B_POSIX_ERROR_BASE.
status_t status_from_errno(int error) {
    if (error == 0) {
        return B_OK;
    }
    for (const auto& [number, code] : kErrnoCodes) {
        if (number == error) {
            return code;
        }
    }
    // An errno of 10 without a table entry becomes B_POSIX_ERROR_BASE + 10, and errno_from_status
    // subtracts the base to give 10 back.
    return B_POSIX_ERROR_BASE + error;
}

// Returns 0 for B_OK and also for a status that no errno stands for, so 0 alone does not tell
// success.
int errno_from_status(status_t status) {
    for (const auto& [number, code] : kErrnoCodes) {
        if (code == status) {
            return number;
        }
    }
    // Both ends are left out: offsets 1 to 4095 are accepted, while the base itself would mean
    // errno 0.
    if (status > B_POSIX_ERROR_BASE && status < B_POSIX_ERROR_BASE + 0x1000) {
        return status - B_POSIX_ERROR_BASE;
    }
    return 0;
}

std::string status_text(status_t status) {
    for (const auto& [code, text] : kOwnTexts) {
        if (code == status) {
            return text;
        }
    }
    // B_OK has found its text in kOwnTexts by now, so a 0 here means that no errno matches. The
    // text is copied into the returned string at once, because a later strerror call may overwrite
    // its buffer.
    if (int error = errno_from_status(status); error != 0) {
        return std::strerror(error);
    }
    return "Unknown error " + std::to_string(status);
}
