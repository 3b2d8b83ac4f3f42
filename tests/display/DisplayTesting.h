// SPDX-License-Identifier: GPL-3.0-or-later
// The display's loop on the test's main thread (the GUI thread) with the test body on a
// worker thread, and a log of what the display's callbacks reported.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Display.h>
#include <DisplayReadback.h>

namespace display_testing {

using display::readback::FindView;

// Runs body on a worker thread while the display's loop runs here; the loop ends after body
// and the display closes, as an application's end closes it.
inline void WithDisplay(const std::function<void()>& body) {
    display::loop::Open();
    std::thread worker([&] {
        body();
        display::loop::Quit();
    });
    display::loop::Run();
    worker.join();
    display::loop::Close();
}

// Lines written by callbacks on the GUI thread, read by the test on its worker.
class Log {
public:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits until the log holds count lines; false after a few seconds.
    bool WaitForLines(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return lines_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

inline std::size_t CountKind(display::readback::TopLevel::Kind kind) {
    std::size_t count = 0;
    for (const auto& top : display::readback::Snapshot()) {
        count += top.kind == kind ? 1 : 0;
    }
    return count;
}

} // namespace display_testing
