// SPDX-License-Identifier: GPL-3.0-or-later
#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "Path.h"
#include "WholeWrite.h"

using storage_private::WriteWhole;

namespace {

// Implements files directly on a POSIX descriptor owned by the BNode base. SetTo translates the
// open mode, opens through OpenNode and rejects what is not a regular file; with
// B_LOCK_FOR_WRITING it also takes the writer lock and checks that the name still leads to the
// locked file. The file offset lives in the kernel, not in the object, so Read, Write, Seek and
// Position share it while ReadAt and WriteAt leave it alone. Without an open descriptor the
// transfer, seek and size calls answer B_NO_INIT.
int OpenFlags(uint32 openMode) {
    int flags = 0;
    // The access mode is a number in the low two bits, not a set of flags: read-only is 0 and
    // cannot be tested with &. The unused value 3 opens read-only.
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
    // POSIX defines O_EXCL only together with O_CREAT, so B_FAIL_IF_EXISTS needs B_CREATE_FILE
    // beside it.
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
    if ((openMode & B_LOCK_FOR_WRITING) != 0) {
        return SetToLocked(ref, openMode);
    }
    status_t status = OpenNode(ref, OpenFlags(openMode), 0644);
    if (status != B_OK) {
        return status;
    }
    return CheckRegular();
}

status_t BFile::CheckRegular() {
    // Only regular files are files: a folder opened read-only would otherwise pass.
    struct stat info {};
    // If fstat fails, info is still all zero, which is no directory, so the answer is B_BAD_TYPE.
    // Fail also closes the descriptor, so a rejected node is not left open.
    if (::fstat(Descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail(S_ISDIR(info.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE);
    }
    return B_OK;
}

status_t BFile::SetToLocked(const entry_ref* ref, uint32 openMode) {
    // Worked out once and used again below to ask what the name stands for after the lock is
    // taken.
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        Unset();
        return path.InitCheck();
    }
    // Emptying waits for the lock: a writer refused must not have touched a byte.
    const int flags = OpenFlags(openMode) & ~O_TRUNC;
    // A file put in the entry's place between the open and the lock (a replacement renamed over
    // it) is not the one the name stands for: open again. A few turns settle any real race.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (status_t status = OpenNode(ref, flags, 0644); status != B_OK) {
            return status;
        }
        if (status_t status = CheckRegular(); status != B_OK) {
            return status;
        }
        // B_UNSUPPORTED is let through: where the file system keeps no locks, the file is opened
        // without one. Other failures close it again.
        if (status_t status = LockForWriting(); status != B_OK && status != B_UNSUPPORTED) {
            return Fail(status);
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(Descriptor(), &opened) != 0) {
            return Fail(status_from_errno(errno));
        }
        // Device and inode together identify a file. stat follows a link at the leaf just as the
        // open did, so both sides describe the link's target.
        const bool stillNamed = ::stat(path.Path(), &named) == 0 && named.st_dev == opened.st_dev &&
                                named.st_ino == opened.st_ino;
        if (!stillNamed) {
            continue; // OpenNode closes this one first
        }
        // An empty file needs no emptying (nor a file system that allows it).
        if ((openMode & B_ERASE_FILE) != 0 && opened.st_size > 0) {
            // The size was read after the lock was taken, so it is not one from before another
            // lock holder finished.
            if (status_t status = SetSize(0); status != B_OK) {
                return Fail(status);
            }
        }
        return B_OK;
    }
    // Each of the eight turns found another file, or none, under the name.
    return Fail(B_BUSY);
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    ssize_t done = 0;
    do {
        // Only interrupted calls are repeated. A short read is returned as it is, and 0 means the
        // end of the file.
        done = ::read(Descriptor(), buffer, size);
    } while (done < 0 && errno == EINTR);
    return done < 0 ? status_from_errno(errno) : done;
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    // The third argument goes unused because write(2) moves the kernel's offset by itself after
    // each piece.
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
        // pwrite does not move the offset, so each piece is placed by hand: with position 4096 and
        // done at 60, the next one goes to 4156.
        return ::pwrite(Descriptor(), bytes, count, position + off_t(done));
    });
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    // seekMode is passed on unconverted, so its values must be those lseek expects.
    const off_t result = ::lseek(Descriptor(), position, int(seekMode));
    return result < 0 ? status_from_errno(errno) : result;
}

off_t BFile::Position() const {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    // A seek by 0 from the current place reports the offset without moving it.
    const off_t result = ::lseek(Descriptor(), 0, SEEK_CUR);
    return result < 0 ? status_from_errno(errno) : result;
}

status_t BFile::SetSize(off_t size) {
    if (Descriptor() < 0) {
        return B_NO_INIT;
    }
    int result = 0;
    do {
        // Growing the file fills the new part with zeros. The offset stays where it was, even if
        // the file now ends before it.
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
