// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's event loop without a display: a FIFO of tasks that any thread may queue, run
// on the thread that opened the loop. No window system means no events but the tasks.
//
// The loop sleeps on a semaphore, posted once for each task queued. Signals do not reach it:
// the application takes them on a thread of its own and posts its quit request as a task.
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "Display.h"

namespace display::loop {

namespace {

struct State {
    State() { ::sem_init(&wake, 0, 0); }
    ~State() { ::sem_destroy(&wake); }

    sem_t wake; // one post per task queued; waits may see more than needed

    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool running = false; // inside Run
    bool exiting = false; // Run was told to return: the queue stops here

    std::atomic<bool> open{false};
    std::atomic<std::thread::id> guiThread{};
};

State& state() {
    static State s;
    return s;
}

// Runs the next task; false when there is none, or the loop is ending.
bool RunOne(State& s) {
    std::function<void()> task;
    {
        std::lock_guard lock(s.mutex);
        if (s.tasks.empty() || s.exiting) {
            return false;
        }
        task = std::move(s.tasks.front());
        s.tasks.pop_front();
    }
    task();
    task = nullptr; // whatever it captured goes here, on the GUI thread
    return true;
}

void Wait(State& s) {
    while (::sem_wait(&s.wake) != 0 && errno == EINTR) {
    }
}

void CloseAtExit() {
    Close();
}

} // namespace

void Open() {
    State& s = state();
    if (s.open.load()) {
        return;
    }
    static const bool closesAtExit = std::atexit(&CloseAtExit) == 0;
    (void)closesAtExit;
    s.guiThread.store(std::this_thread::get_id());
    s.open.store(true);
}

bool IsOpen() {
    return state().open.load();
}

void Close() {
    State& s = state();
    if (!s.open.load() || !OnGuiThread()) {
        return;
    }
    // What is still queued mostly tears down windows: let it run.
    {
        std::lock_guard lock(s.mutex);
        s.exiting = false;
    }
    while (RunOne(s)) {
    }
    s.open.store(false);
    s.guiThread.store(std::thread::id{});
}

void Run() {
    State& s = state();
    if (!s.open.load() || !OnGuiThread()) {
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
        s.exiting = false;
    }
    for (;;) {
        while (RunOne(s)) {
        }
        {
            std::lock_guard lock(s.mutex);
            if (s.exiting) {
                break;
            }
        }
        Wait(s);
    }
    std::lock_guard lock(s.mutex);
    s.running = false;
    s.exiting = false;
}

void Quit() {
    // Queued behind the tasks posted so far, so that they all run before the loop ends. Run
    // by Close instead, it has no loop to end.
    Post([] {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.running) {
            s.exiting = true;
        }
    });
}

void Post(std::function<void()> task) {
    if (!task) {
        return;
    }
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.tasks.push_back(std::move(task));
    }
    ::sem_post(&s.wake);
}

bool OnGuiThread() {
    const State& s = state();
    return s.open.load() && s.guiThread.load() == std::this_thread::get_id();
}

void OnLost(std::function<void()> /*handler*/) {
    // No display to lose.
}

} // namespace display::loop
