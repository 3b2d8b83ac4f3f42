// SPDX-License-Identifier: GPL-3.0-or-later
// Streams of bytes.
#pragma once

#include <sys/types.h>

#include "SupportDefs.h"

class BDataIO {
public:
    virtual ~BDataIO() = default;
    // Each returns the number of bytes transferred or a negative status code.
    virtual ssize_t Read(void* buffer, size_t size) = 0;
    virtual ssize_t Write(const void* buffer, size_t size) = 0;
};

constexpr int32 SEEK_FROM_START = 0; // the values of SEEK_SET, SEEK_CUR, SEEK_END
constexpr int32 SEEK_FROM_CURRENT = 1;
constexpr int32 SEEK_FROM_END = 2;

// A stream with a position that reads and writes advance.
class BPositionIO : public BDataIO {
public:
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;

    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
    virtual off_t Seek(off_t position, uint32 seekMode) = 0;
    virtual off_t Position() const = 0;
    virtual status_t SetSize(off_t size) = 0;
    virtual status_t GetSize(off_t* size) const = 0;
};
