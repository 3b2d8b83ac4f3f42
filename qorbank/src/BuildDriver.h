// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the application's own objects, TheApp and MainWindow, as a build: the save answer for
// the bank, then one file after another as a drop would bring them, then the window's close.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <SupportDefs.h>

#include "Inputs.h"

namespace qorbank {

struct BuildEvents {
    // Before each input is tried (index from 0).
    std::function<void(std::size_t index, const Input& input)> begin;
    // After it, with AddSample's result and, for a refusal, the reason in words (never called
    // for an input refused beforehand).
    std::function<void(std::size_t index, const Input& input, status_t result,
                       const std::string& reason)>
        done;
};

struct BuildOutcome {
    bool bankCreated = false;
    std::size_t added = 0;
};

// Must run on the main thread, which the application's loop needs; returns when the
// application has quit. bankFolder must exist.
BuildOutcome RunBuild(const std::string& bankFolder, const std::string& bankName,
                      const std::vector<Input>& inputs, const BuildEvents& events);

} // namespace qorbank
