#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "WholeWrite.h"

using storage_private::WriteWhole;

namespace {

int OpenFlags(uint32 openMode) {
    int flags = 0;
    switch (openMode & 0x3) {
    case B_WRITE_ONLY:
        flags = O_WRONLY;
        break;
    case B_READ_WRITE:
        flags = O_RDWR;
        break;
    default:
        flags = O_RDONLY;
        break;
    }
    if (openMode & B_CREATE_FILE) {
        flags |= O_CREAT;
    }
    if (openMode & B_ERASE_FILE) {
        flags |= O_TRUNC;
    }
    if (openMode & B_FAIL_IF_EXISTS) {
        flags |= O_EXCL;
    }
    if (openMode & B_OPEN_AT_END) {
        flags |= O_APPEND;
    }
    return flags;
}

} // namespace

BFile::BFile(const entry_ref* ref, uint32 openMode) {
    SetTo(ref, openMode);
}

BFile::~BFile() = default;

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
    status_t status = OpenNode(ref, OpenFlags(openMode), 0644);
    if (status != B_OK) {
        return status;
    }
    // Only regular files are files: a folder opened read-only would otherwise pass.
    struct stat info {};
    if (::fstat(Descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail(S_ISDIR(info.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE);
    }
    return B_OK;
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    ssize_t done = 0;
    do {
        done = ::read(Descriptor(), buffer, size);
    } while (done < 0 && errno == EINTR);
    return done < 0 ? status_from_errno(errno) : done;
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    return WriteWhole(buffer, size, [this](const char* bytes, size_t count, size_t) {
        return ::write(Descriptor(), bytes, count);
    });
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    ssize_t done = 0;
    do {
        done = ::pread(Descriptor(), buffer, size, position);
    } while (done < 0 && errno == EINTR);
    return done < 0 ? status_from_errno(errno) : done;
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    return WriteWhole(buffer, size, [this, position](const char* bytes, size_t count, size_t done) {
        return ::pwrite(Descriptor(), bytes, count, position + off_t(done));
    });
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    const off_t result = ::lseek(Descriptor(), position, int(seekMode));
    return result < 0 ? status_from_errno(errno) : result;
}

off_t BFile::Position() const {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    const off_t result = ::lseek(Descriptor(), 0, SEEK_CUR);
    return result < 0 ? status_from_errno(errno) : result;
}

status_t BFile::SetSize(off_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    int result = 0;
    do {
        result = ::ftruncate(Descriptor(), size);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const {
    if (size == nullptr) {
        return B_BAD_VALUE;
    }
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    struct stat info {};
    if (::fstat(Descriptor(), &info) != 0) {
        return status_from_errno(errno);
    }
    *size = info.st_size;
    return B_OK;
}
