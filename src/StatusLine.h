// SPDX-License-Identifier: GPL-3.0-or-later
// The window's status line and the count it shows: plain globals, so that the window, the
// drop's import and the tools that drive them all see the one line.
#pragma once

#include <SupportDefs.h>

class BStringView;

// The status line; the window owns it.
extern BStringView* label;
// The status line's text after each import.
extern char testo[100];
// Samples in the bank: those it held when opened for adding, and those added since.
extern int32 num;

// Shows num in the status line as "File In Bank : %3d", formatted into testo.
void ShowCount();
