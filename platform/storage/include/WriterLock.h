// SPDX-License-Identifier: GPL-3.0-or-later
// Exclusive writer locks: one program at a time changes a file. The lock belongs to the open
// file (an open-file-description lock), not to a process or thread: it holds for as long as
// that open file does, whichever thread writes, and goes with its last descriptor, also when
// the program dies. Readers take no lock; they only ask.
#pragma once

#include <optional>
#include <string>

#include "SupportDefs.h"

// Takes the writer lock of fd's file; fd must be open for writing. B_BUSY when another open
// file holds it; B_UNSUPPORTED where the file system keeps no locks.
status_t lock_for_writing(int fd);

// Whether an open file other than fd's own holds the writer lock of fd's file. fd may be
// open for reading only.
status_t is_locked_for_writing(int fd, bool* locked);
// The same for the file at path (a link at the leaf is followed).
status_t is_locked_for_writing(const char* path, bool* locked);

// A program that holds a writer lock: its process and the name the system gives it.
struct lock_holder {
    int32 pid = 0;
    std::string name; // as the process calls itself ("kadrimo", "qorbank")
};
// Who holds the writer lock of the file at path, as far as the system shows it: the lock
// itself names no process, but the holder's open files list it. Nothing when no one holds it,
// or when the holder cannot be seen (a process of another user).
std::optional<lock_holder> writer_lock_holder(const char* path);
