// SPDX-License-Identifier: GPL-3.0-or-later
// Result codes of the platform layer and their conversion from the C library's errno.
#pragma once

#include <climits>
#include <string>

#include "SupportDefs.h"

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;

constexpr status_t B_GENERAL_ERROR_BASE = INT32_MIN;
constexpr status_t B_MEDIA_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x4000;
constexpr status_t B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000;
constexpr status_t B_POSIX_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x7000;

// General errors.
constexpr status_t B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0;
constexpr status_t B_IO_ERROR = B_GENERAL_ERROR_BASE + 1;
constexpr status_t B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2;
constexpr status_t B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3;
constexpr status_t B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4;
constexpr status_t B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5;
constexpr status_t B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6;
constexpr status_t B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7;
constexpr status_t B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8;
constexpr status_t B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9;
constexpr status_t B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10;
constexpr status_t B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11;
constexpr status_t B_CANCELED = B_GENERAL_ERROR_BASE + 12;
constexpr status_t B_NO_INIT = B_GENERAL_ERROR_BASE + 13;
constexpr status_t B_BUSY = B_GENERAL_ERROR_BASE + 14;
constexpr status_t B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15;
constexpr status_t B_BAD_DATA = B_GENERAL_ERROR_BASE + 16;
// A message target (looper) that no longer exists.
constexpr status_t B_BAD_PORT_ID = B_GENERAL_ERROR_BASE + 0x1000 + 0;

// Storage errors.
constexpr status_t B_FILE_ERROR = B_STORAGE_ERROR_BASE + 0;
constexpr status_t B_FILE_EXISTS = B_STORAGE_ERROR_BASE + 2;
constexpr status_t B_ENTRY_NOT_FOUND = B_STORAGE_ERROR_BASE + 3;
constexpr status_t B_NAME_TOO_LONG = B_STORAGE_ERROR_BASE + 4;
constexpr status_t B_NOT_A_DIRECTORY = B_STORAGE_ERROR_BASE + 5;
constexpr status_t B_DIRECTORY_NOT_EMPTY = B_STORAGE_ERROR_BASE + 6;
constexpr status_t B_DEVICE_FULL = B_STORAGE_ERROR_BASE + 7;
constexpr status_t B_READ_ONLY_DEVICE = B_STORAGE_ERROR_BASE + 8;
constexpr status_t B_IS_A_DIRECTORY = B_STORAGE_ERROR_BASE + 9;
constexpr status_t B_NO_MORE_FDS = B_STORAGE_ERROR_BASE + 10;
constexpr status_t B_CROSS_DEVICE_LINK = B_STORAGE_ERROR_BASE + 11;
constexpr status_t B_LINK_LIMIT = B_STORAGE_ERROR_BASE + 12;
constexpr status_t B_BUSTED_PIPE = B_STORAGE_ERROR_BASE + 13;
constexpr status_t B_UNSUPPORTED = B_STORAGE_ERROR_BASE + 14;

// Media errors.
constexpr status_t B_MEDIA_BAD_FORMAT = B_MEDIA_ERROR_BASE + 0x103;
// No sound server to play through: none runs, it refused the connection, or it went away.
constexpr status_t B_MEDIA_NO_SOUND_SERVER = B_MEDIA_ERROR_BASE + 0x200;

// The last frames of a track have been read.
constexpr status_t B_LAST_BUFFER_ERROR = B_MEDIA_ERROR_BASE + 0x7;

// Other errno values are carried as B_POSIX_ERROR_BASE + errno.
constexpr status_t B_FILE_TOO_LARGE = B_POSIX_ERROR_BASE + 27; // EFBIG

// The one place where errno values become status codes (and back, for messages).
status_t status_from_errno(int error);
int errno_from_status(status_t status);

// A sentence describing the code, for messages to the user ("No space left on device").
std::string status_text(status_t status);
