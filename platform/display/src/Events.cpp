// SPDX-License-Identifier: GPL-3.0-or-later
#include "Events.h"

namespace display {

// Passes what happens to a window or a save dialog on to the callbacks its creator supplied. Each
// report locks the object's mutex, checks that it is still connected and that the callback was
// set, and calls it with the mutex held. Disconnect takes the same mutex, so it waits for a
// running callback to finish, and later reports find nothing to call. The mutex is not recursive:
// a callback that led to another report or a Disconnect on the same object, on its own thread,
// would deadlock.
void WindowEvents::CloseRequested() {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.closeRequested) {
        callbacks_.closeRequested();
    }
}

void WindowEvents::FilesDropped(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.filesDropped) {
        callbacks_.filesDropped(std::move(paths));
    }
}

void WindowEvents::Moved(int x, int y) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.moved) {
        callbacks_.moved(x, y);
    }
}

void WindowEvents::Resized(int width, int height) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.resized) {
        callbacks_.resized(width, height);
    }
}

void WindowEvents::RowSelected(ViewId list, int row) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.rowSelected) {
        callbacks_.rowSelected(list, row);
    }
}

void WindowEvents::RowInvoked(ViewId list, int row) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.rowInvoked) {
        callbacks_.rowInvoked(list, row);
    }
}

void WindowEvents::Disconnect() {
    Window::Callbacks dropped;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        std::swap(dropped, callbacks_);
    }
    // What the callbacks captured is released outside the lock.
}

void DialogEvents::Saved(const std::string& folder, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.saved) {
        callbacks_.saved(folder, name);
    }
}

void DialogEvents::Answered(const std::string& folder, const std::string& name,
                            const std::string& answer) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.answered) {
        callbacks_.answered(folder, name, answer);
    } else if (connected_ && callbacks_.saved) {
        // Calls the callback itself instead of going through Saved, which would lock mutex_ a
        // second time on this thread. The answer is dropped here.
        callbacks_.saved(folder, name);
    }
}

std::optional<SaveDialog::Question> DialogEvents::Existing(const std::string& folder,
                                                           const std::string& name) {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.existing) {
        return callbacks_.existing(folder, name);
    }
    // The same result as a callback that declines to ask, so the caller need not tell a
    // disconnected dialog from one without the callback.
    return std::nullopt;
}

void DialogEvents::Cancelled() {
    std::lock_guard lock(mutex_);
    if (connected_ && callbacks_.cancelled) {
        callbacks_.cancelled();
    }
}

void DialogEvents::Disconnect() {
    // Declared outside the inner block so that it is destroyed after the unlock: a captured
    // object's destructor may then take its time or take other locks without holding up a report.
    SaveDialog::Callbacks dropped;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        std::swap(dropped, callbacks_);
    }
}

} // namespace display
