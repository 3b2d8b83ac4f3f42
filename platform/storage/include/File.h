// SPDX-License-Identifier: GPL-3.0-or-later
// Regular files.
#pragma once

#include "DataIO.h"
#include "Node.h"
#include "StorageDefs.h"

class BFile : public BNode, public BPositionIO {
public:
    BFile() = default;
    BFile(const entry_ref* ref, uint32 openMode);
    ~BFile() override;

    // openMode is one of B_READ_ONLY, B_WRITE_ONLY, B_READ_WRITE combined with B_CREATE_FILE,
    // B_ERASE_FILE, B_FAIL_IF_EXISTS, B_OPEN_AT_END and B_LOCK_FOR_WRITING. New files get mode
    // 0644 less the umask.
    status_t SetTo(const entry_ref* ref, uint32 openMode);

    // Write and WriteAt transfer the whole buffer, retrying short writes and interrupted calls;
    // they return size, or a negative status code if the device refused a byte.
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override;
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

private:
    status_t CheckRegular();
    // SetTo with B_LOCK_FOR_WRITING: the lock on the file the entry names, then the rest.
    status_t SetToLocked(const entry_ref* ref, uint32 openMode);
};
