// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataIO.h"

#include "Errors.h"

// Builds sequential reads and writes on the positional ones: takes Position, transfers there, then
// seeks past the bytes moved. A negative Position is returned as the error; a failed or empty
// transfer leaves the position alone.
ssize_t BPositionIO::Read(void* buffer, size_t size) {
    const off_t position = Position();
    if (position < 0) {
        return ssize_t(position);
    }
    const ssize_t done = ReadAt(position, buffer, size);
    if (done > 0) {
        Seek(position + done, SEEK_FROM_START);
    }
    return done;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size) {
    const off_t position = Position();
    if (position < 0) {
        return ssize_t(position);
    }
    const ssize_t done = WriteAt(position, buffer, size);
    if (done > 0) {
        Seek(position + done, SEEK_FROM_START);
    }
    return done;
}
