// SPDX-License-Identifier: GPL-3.0-or-later
// Steps that each return a status_t, run while every one before them succeeded.
#pragma once

#include <SupportDefs.h>

// Runs each step while every one before it succeeded: the first failure, or B_OK.
template <typename... Steps> status_t InOrder(Steps&&... steps) {
    status_t status = B_OK;
    ((status = status == B_OK ? steps() : status), ...);
    return status;
}
