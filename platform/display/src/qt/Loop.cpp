// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's event loop: Qt's application object and a FIFO of tasks that any thread may
// queue to it.
//
// Tasks are kept in our own queue rather than one Qt event each, so that tasks posted before
// the application object exists are kept, and so that a Quit stops the queue at its own place:
// the tasks posted after it wait for the next Run instead of running on a loop that is ending.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "Display.h"

namespace display::loop {

namespace {

// One event type for "the task queue is not empty".
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::mutex& StateMutex();
void Drain();

// Lives on the GUI thread; receives the wake events.
class Pump : public QObject {
public:
    bool event(QEvent* event) override {
        // A wake event was made by the posting thread under the state's mutex. Reading it
        // under that mutex shows ThreadSanitizer the order that Qt's own queue lock, which it
        // cannot see, already ensures.
        const bool wake = [&] {
            std::lock_guard lock(StateMutex());
            return event->type() == kWakeEvent;
        }();
        if (wake) {
            Drain();
            return true;
        }
        return QObject::event(event);
    }
};

struct State {
    // Declared before the queue so that, should they outlive the close at exit, the queued
    // tasks (and the widgets they hold) are destroyed before the pump and the application.
    int argc = 1;
    char name[8] = "kadrimo";
    char* argv[2] = {name, nullptr}; // QApplication keeps references to argc and argv
    std::unique_ptr<QApplication> application;
    std::unique_ptr<Pump> pumpOwner;

    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool wakePending = false; // a wake event is on its way to the pump
    bool running = false;     // Run is inside exec
    bool exiting = false;     // exec was told to return: the queue stops here
    Pump* pump = nullptr;     // pumpOwner's, for other threads; read under mutex

    std::atomic<bool> open{false};
    std::atomic<std::thread::id> guiThread{};

    std::function<void()> lost; // read under mutex
};

State& state() {
    static State s;
    return s;
}

std::mutex& StateMutex() {
    return state().mutex;
}

// Caller holds the mutex.
void WakeLocked(State& s) {
    if (s.pump == nullptr || s.wakePending) {
        return;
    }
    s.wakePending = true;
    // postEvent is thread-safe and takes the event.
    QCoreApplication::postEvent(s.pump, new QEvent(kWakeEvent));
}

// Runs queued tasks one by one until the queue is empty or the loop is ending.
void Drain() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.wakePending = false;
    while (!s.tasks.empty()) {
        if (s.exiting) {
            // The rest waits for the next Run; the event stays queued until then.
            WakeLocked(s);
            return;
        }
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // whatever it captured goes here, on the GUI thread
        lock.lock();
    }
}

// A process that ends with the display still open closes it here, on the thread that ends it,
// before Qt's own globals made while the application was created are destroyed.
void CloseAtExit() {
    Close();
}

// Qt ends the process with exit() from inside its event loop when the X connection breaks
// (and Xlib's I/O error handler does the same). That exit would run every static destructor
// while the program's other threads go on using what they destroy. Registered when the loop
// first runs, this runs before everything registered earlier; an exit while the loop is running
// is taken for the display's loss, the program's handler runs, and the process ends here.
void LostAtExit() {
    State& s = state();
    std::function<void()> lost;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) {
            return; // an ordinary exit
        }
        lost = s.lost;
    }
    if (lost) {
        lost();
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

void Open() {
    State& s = state();
    if (s.open.load()) {
        return;
    }
    auto application = std::make_unique<QApplication>(s.argc, s.argv);
    static const bool closesAtExit = std::atexit(&CloseAtExit) == 0;
    (void)closesAtExit;
    // The application decides when to quit, not the closing of its last window.
    QApplication::setQuitOnLastWindowClosed(false);
    auto pump = std::make_unique<Pump>();
    std::lock_guard lock(s.mutex);
    s.application = std::move(application);
    s.pumpOwner = std::move(pump);
    s.pump = s.pumpOwner.get();
    s.wakePending = false;
    s.guiThread.store(std::this_thread::get_id());
    s.open.store(true);
    if (!s.tasks.empty()) {
        WakeLocked(s);
    }
}

bool IsOpen() {
    return state().open.load();
}

void Close() {
    State& s = state();
    if (!s.open.load() || !OnGuiThread()) {
        return;
    }
    // What is still queued mostly tears down widgets: let it run while Qt is still there, and
    // let Qt deliver its own posted events and deferred deletions.
    for (;;) {
        {
            std::lock_guard lock(s.mutex);
            s.exiting = false;
        }
        Drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::lock_guard lock(s.mutex);
        if (s.tasks.empty()) {
            break;
        }
    }
    std::unique_ptr<QApplication> application;
    std::unique_ptr<Pump> pump;
    {
        std::lock_guard lock(s.mutex);
        s.open.store(false);
        s.guiThread.store(std::thread::id{});
        s.pump = nullptr;
        s.wakePending = false;
        pump = std::move(s.pumpOwner);
        application = std::move(s.application);
    }
    pump.reset();
    application.reset();
}

void Run() {
    State& s = state();
    if (!s.open.load() || !OnGuiThread()) {
        return;
    }
    static const bool watchesLoss = std::atexit(&LostAtExit) == 0;
    (void)watchesLoss;
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
        s.exiting = false;
    }
    QApplication::exec();
    std::lock_guard lock(s.mutex);
    s.running = false;
    s.exiting = false;
}

void Quit() {
    // Queued behind the tasks posted so far, so that they all run before the loop ends. Run
    // by Close instead, it has no loop to end.
    Post([] {
        State& s = state();
        {
            std::lock_guard lock(s.mutex);
            if (!s.running) {
                return;
            }
            s.exiting = true;
        }
        QCoreApplication::exit(0);
    });
}

void Post(std::function<void()> task) {
    if (!task) {
        return;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.tasks.push_back(std::move(task));
    WakeLocked(s);
}

bool OnGuiThread() {
    const State& s = state();
    return s.open.load() && s.guiThread.load() == std::this_thread::get_id();
}

void OnLost(std::function<void()> handler) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.lost = std::move(handler);
}

} // namespace display::loop
