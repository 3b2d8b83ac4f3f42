// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the application's own objects, TheApp and MainWindow, as a build: the save answer for
// the bank, then one file after another as a drop would bring them, then the window's close.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <SupportDefs.h>

#include "BankReader.h"
#include "Inputs.h"

namespace qorbank {

struct BuildEvents {
    // Before each input is tried (index from 0).
    std::function<void(std::size_t index, const Input& input)> begin;
    // After it, with AddSample's result and, for a refusal, the reason in words; for a sample
    // added from a file that did not decode whole, the warning (else empty). Never called for
    // an input refused beforehand.
    std::function<void(std::size_t index, const Input& input, status_t result,
                       const std::string& reason)>
        done;
};

struct BuildOutcome {
    bool bankCreated = false; // for an add: opened for adding
    std::size_t added = 0;
    std::string failure; // why the bank could not be created or opened, when it could not
    status_t status = B_OK;
    bank::Layout found;          // for an add refused with B_BAD_DATA: what is wrong with the bank
    status_t closeStatus = B_OK; // what completing and closing the bank answered
};

// Must run on the main thread, which the application's loop needs; returns when the
// application has quit. bankFolder must exist. The window writes the bank without a lock of
// its own: the caller holds the file bankName under its writer lock.
BuildOutcome RunBuild(const std::string& bankFolder, const std::string& bankName,
                      const std::vector<Input>& inputs, const BuildEvents& events);

// What an add learns while it holds the bank's writer lock, so that no other writer's samples
// are taken for its own.
struct AddWatch {
    // Each sample the bank held when it was opened for adding.
    bank::SampleSink held;
    // Once the bank is complete and flushed, before its lock goes.
    std::function<void()> completed;
};

// The same for adding to the complete bank at bankPath: the window opens it for adding
// (MainWindow::OpenForAdding) where a build has the save answer. On the main thread only; the
// watch's calls come from another thread, one after the other, before it returns.
BuildOutcome RunAdd(const std::string& bankPath, const std::vector<Input>& inputs,
                    const BuildEvents& events, const AddWatch& watch = {});

// While a build or an add runs, has its window complete the bank as closing the window does,
// once the file in hand is through; nothing otherwise. From any thread but the main one.
void CompleteRunningBank();

} // namespace qorbank
