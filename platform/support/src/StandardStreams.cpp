// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Errors.h"

status_t hold_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open gives the lowest free number, which is fd: the lower ones are open by now. Not
        // close-on-exec, as a standard stream is not.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) < 0) {
            return status_from_errno(errno);
        }
    }
    return B_OK;
}
