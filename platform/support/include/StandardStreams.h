// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0, 1 and 2 held open for the whole run. A program started with one of them closed
// (`>&-`, `2>&-`) would hand that number to the next file it opens, a bank, and every trace line
// or message would then be written into the bank.
#pragma once

#include "SupportDefs.h"

// Puts /dev/null on each of the three descriptors that is closed: read-only in place of
// standard output and standard error, so that a write fails with EBADF as it did on the closed
// descriptor and the program can still tell that its output went nowhere; write-only in place
// of standard input, so that a read fails likewise. Open descriptors are left alone. Call it
// first in main, before anything opens a file or starts a thread.
status_t hold_standard_streams();
