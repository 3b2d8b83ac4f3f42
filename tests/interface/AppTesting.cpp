// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTesting.h"

namespace gui_testing {

// Keeps a record of messages that one thread adds to while another waits on it or takes copies,
// all under a single mutex. The recorder owns a running looper that fills such a log, and settling
// sends a probe through that looper's queue and waits until the log has grown by it.
void MessageLog::Add(const BMessage& message) {
    std::lock_guard lock(mutex_);
    // Both vectors grow under one lock, so index i in each belongs to the same message.
    messages_.push_back(message);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
}

std::vector<BMessage> MessageLog::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::thread::id> MessageLog::Threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool MessageLog::WaitForWhat(uint32 what) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        for (const BMessage& message : messages_) {
            if (message.what == what) {
                return true;
            }
        }
        return false;
    });
}

std::size_t MessageLog::Count(uint32 what) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const BMessage& message : messages_) {
        count += message.what == what ? 1 : 0;
    }
    return count;
}

namespace {

class LoggingLooper : public BLooper {
public:
    explicit LoggingLooper(std::shared_ptr<MessageLog> log)
        : BLooper("recorder"), log_(std::move(log)) {}
    void MessageReceived(BMessage* message) override { log_->Add(*message); }

private:
    std::shared_ptr<MessageLog> log_;
};

} // namespace

Recorder::Recorder() : log_(std::make_shared<MessageLog>()) {
    auto* looper = new LoggingLooper(log_); // a running looper deletes itself when it quits
    looper->Run();
    messenger_ = BMessenger(looper);
}

Recorder::~Recorder() {
    // Locking fails once the looper is gone, so one the application has already quit is left
    // alone.
    if (messenger_.LockTarget()) {
        messenger_.Target()->Quit();
    }
}

bool Recorder::Settle() const {
    // Earlier probes stay in the log: with two there, the wait ends at three.
    const std::size_t before = log_->Count(kProbe);
    if (messenger_.SendMessage(kProbe) != B_OK) {
        return false;
    }
    return WaitFor([&] { return log_->Count(kProbe) > before; });
}

} // namespace gui_testing
