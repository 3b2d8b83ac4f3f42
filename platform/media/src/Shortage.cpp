// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shortage.h"

#include <atomic>

namespace media_private {

namespace {

// Never reset or lowered, so two equal readings mean none was seen between them.
std::atomic<int64> shortages{0};

} // namespace

void NoteShortage() {
    // Relaxed order loses no increment, but orders no other memory.
    shortages.fetch_add(1, std::memory_order_relaxed);
}

int64 Shortages() {
    return shortages.load(std::memory_order_relaxed);
}

} // namespace media_private
