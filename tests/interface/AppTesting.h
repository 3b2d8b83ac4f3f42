// SPDX-License-Identifier: GPL-3.0-or-later
// A real application on the test's main thread (Qt's GUI thread) with the test body on a
// worker thread, and loopers that keep the messages they receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "TestSupport.h"

namespace gui_testing {

constexpr const char* kSignature = "application/x-vnd.Kadrimo-GuiTest";

// Constructs App, runs body on a worker and the application's loop here until it quits. After
// body the application is asked to quit, which asks every window still running.
template <typename App = BApplication> void WithApp(const std::function<void(App& app)>& body) {
    App app(kSignature);
    std::thread worker([&] {
        body(app);
        be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    });
    app.Run();
    worker.join();
}

inline void WithApp(const std::function<void()>& body) {
    WithApp<BApplication>([&](BApplication&) { body(); });
}

using testing_support::WaitFor;

// Copies of the messages a handler saw, with the thread each one was handled on.
class MessageLog {
public:
    void Add(const BMessage& message);
    std::vector<BMessage> Messages() const;
    std::vector<std::thread::id> Threads() const;
    // Waits until a message with this what code has arrived; false after a few seconds.
    bool WaitForWhat(uint32 what) const;
    std::size_t Count(uint32 what) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<BMessage> messages_;
    std::vector<std::thread::id> threads_;
};

// A running looper that logs every message it receives. Quits itself (under its lock) when the
// holder goes, unless the application has quit it first.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    BMessenger Messenger() const { return messenger_; }
    const MessageLog& Log() const { return *log_; }
    // Posts a probe and waits for it: every message posted to the looper before has arrived.
    bool Settle() const;

private:
    std::shared_ptr<MessageLog> log_;
    BMessenger messenger_;
};

// A what code that nothing in the platform sends.
constexpr uint32 kProbe = four_char_code("PRBE");

} // namespace gui_testing
