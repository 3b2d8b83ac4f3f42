// SPDX-License-Identifier: GPL-3.0-or-later
// Exclusive writer locks: one program at a time changes a file. The lock belongs to the open
// file (an open-file-description lock), not to a process or thread: it holds for as long as
// that open file does, whichever thread writes, and goes with its last descriptor, also when
// the program dies. Readers take no lock; they only ask.
#pragma once

#include "SupportDefs.h"

// Takes the writer lock of fd's file; fd must be open for writing. B_BUSY when another open
// file holds it; B_UNSUPPORTED where the file system keeps no locks.
status_t lock_for_writing(int fd);

// Whether an open file other than fd's own holds the writer lock of fd's file. fd may be
// open for reading only.
status_t is_locked_for_writing(int fd, bool* locked);
// The same for the file at path (a link at the leaf is followed).
status_t is_locked_for_writing(const char* path, bool* locked);
