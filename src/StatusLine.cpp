// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusLine.h"

#include <cstdio>

#include <StringView.h>

// Formats num into testo, then hands that to label, which must be set first.
BStringView* label = nullptr;
char testo[100];
int32 num = 0;

void ShowCount() {
    std::snprintf(testo, sizeof testo, "File In Bank : %3d", int(num));
    label->SetText(testo);
}
