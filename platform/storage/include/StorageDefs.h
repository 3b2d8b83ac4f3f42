// SPDX-License-Identifier: GPL-3.0-or-later
// Open modes and limits of the storage kit.
#pragma once

#include "SupportDefs.h"

constexpr uint32 B_READ_ONLY = 0x0000;
constexpr uint32 B_WRITE_ONLY = 0x0001;
constexpr uint32 B_READ_WRITE = 0x0002;
constexpr uint32 B_FAIL_IF_EXISTS = 0x0100;
constexpr uint32 B_CREATE_FILE = 0x0200;
constexpr uint32 B_ERASE_FILE = 0x0400;
constexpr uint32 B_OPEN_AT_END = 0x0800;
// Takes the node's exclusive writer lock before anything is changed (B_ERASE_FILE empties the
// file only once the lock is held); the open fails with B_BUSY when another program writes it.
constexpr uint32 B_LOCK_FOR_WRITING = 0x10000;

constexpr int32 B_FILE_NAME_LENGTH = 256;
constexpr int32 B_PATH_NAME_LENGTH = 4096;
