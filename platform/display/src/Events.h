// SPDX-License-Identifier: GPL-3.0-or-later
// The callbacks of a window or a save dialog, shared by the caller's side, which disconnects
// them when the window or dialog goes, and the GUI thread's side, which reports through them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Display.h"

namespace display {

class WindowEvents {
public:
    explicit WindowEvents(Window::Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void CloseRequested();
    void FilesDropped(std::vector<std::string> paths);
    void Moved(int x, int y);
    void Resized(int width, int height);
    void RowSelected(ViewId list, int row);
    void RowInvoked(ViewId list, int row);
    // Once this returns no callback runs, and none is running. Never call it from a callback.
    void Disconnect();

private:
    std::mutex mutex_; // held while a callback runs
    bool connected_ = true;
    Window::Callbacks callbacks_;
};

class DialogEvents {
public:
    explicit DialogEvents(SaveDialog::Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void Saved(const std::string& folder, const std::string& name);
    // The name saved after a question of Existing; to Saved when no one takes answers.
    void Answered(const std::string& folder, const std::string& name, const std::string& answer);
    // The question for a name that is a file already; nothing for the dialog's own.
    std::optional<SaveDialog::Question> Existing(const std::string& folder,
                                                 const std::string& name);
    void Cancelled();
    // Once this returns no callback runs, and none is running. Never call it from a callback.
    void Disconnect();

private:
    std::mutex mutex_; // held while a callback runs
    bool connected_ = true;
    SaveDialog::Callbacks callbacks_;
};

} // namespace display
