// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interruption.h"

namespace qorbank {

// Runs the clean-up for each watched signal and ends the program only when it returns true.
InterruptionGuard::InterruptionGuard(std::function<bool()> cleanUp)
    : cleanUp_(std::move(cleanUp)), watch_([this](int signal) {
          if (cleanUp_()) {
              SignalWatch::EndBy(signal);
          }
      }) {}

} // namespace qorbank
