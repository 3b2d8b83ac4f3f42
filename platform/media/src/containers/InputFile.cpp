// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Errors.h"

namespace media_private {

namespace {

bool IsRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode);
}

// Why path could not be opened, told as a refusal by the path's check would tell it: anything
// that is not a regular file at all is B_ERROR; a regular file gives the open's own error.
status_t OpenFailure(const std::string& path, int error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !IsRegularFile(info)) {
        return B_ERROR;
    }
    return status_from_errno(error);
}

} // namespace

InputFile::InputFile(std::string path, int descriptor)
    : path_(std::move(path)), descriptor_(descriptor) {}

InputFile::~InputFile() {
    close(descriptor_);
}

status_t InputFile::Open(const std::string& path, std::shared_ptr<const InputFile>* file) {
    // O_NONBLOCK: a FIFO (or a device) put where the file was must not hold the open up; it is
    // refused below. O_NOCTTY: a terminal is never made the program's own.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return OpenFailure(path, errno);
    }
    std::shared_ptr<const InputFile> opened(new InputFile(path, descriptor));
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !IsRegularFile(info)) {
        return B_ERROR;
    }
    // Reads of a regular file do not block anyway; the flag goes so that nothing downstream
    // meets EAGAIN.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return status_from_errno(errno);
    }
    *file = std::move(opened);
    return B_OK;
}

} // namespace media_private
