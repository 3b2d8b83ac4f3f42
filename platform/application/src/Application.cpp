// SPDX-License-Identifier: GPL-3.0-or-later
#include "Application.h"

#include <csignal>
#include <cstdio>

#include "Autolock.h"
#include "Display.h"
#include "LooperCore.h"
#include "Message.h"

using app_private::LooperCore;

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

// Asks nothing: quits each running looper as its owner would, under its lock.
void QuitRunningLoopers() {
    for (const auto& core : LooperCore::RunningLoopers()) {
        if (core->LockLooper()) {
            core->Looper()->Quit();
        }
    }
    LooperCore::WaitForEndedThreads();
}

} // namespace

BApplication::BApplication(const char* signature)
    : BLooper(signature), signature_(signature != nullptr ? signature : "") {
    Core().MakeApplication();
    be_app = this;
    be_app_messenger = BMessenger(this);
    // Before the display starts threads of its own, which must not take the signals.
    signals_ = std::make_unique<SignalWatch>([this](int signal) { QuitBySignal(signal); });
    display::loop::Open();
    display::loop::OnLost([this] { QuitForLostDisplay(); });
    // A write past a file-size limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

BApplication::~BApplication() {
    QuitRunningLoopers();
    Core().KillApplication();
    if (be_app == this) {
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
    display::loop::OnLost(nullptr);
    display::loop::Close();
    signals_.reset();
    if (const int signal = quitSignal_.load(); signal != 0) {
        std::fflush(nullptr);
        SignalWatch::EndBy(signal);
    }
}

void BApplication::QuitBySignal(int signal) {
    if (Core().CurrentState() != LooperCore::State::Running) {
        // No loop runs to take a quit request (before Run, after it, or in a program that
        // never runs one, such as a fuzzer): the signal acts as the program has it set.
        SignalWatch::ActAsSet(signal);
        return;
    }
    // The first one asks; the quit it asked for is under way when more come.
    int none = 0;
    if (quitSignal_.compare_exchange_strong(none, signal)) {
        PostMessage(B_QUIT_REQUESTED);
    }
}

void BApplication::QuitForLostDisplay() {
    // On the display's thread, which is this looper's: no message of the application runs any
    // more, so the quit request is answered here, as a B_QUIT_REQUESTED would be.
    BAutolock lock(this);
    QuitRequested();
    QuitRunningLoopers(); // whatever refused cannot stay without a display
}

thread_id BApplication::Run() {
    return Core().RunApplication();
}

void BApplication::Quit() {
    Core().QuitApplication();
}

bool BApplication::QuitRequested() {
    for (const auto& core : LooperCore::RunningLoopers()) {
        if (!core->LockLooper()) {
            continue; // quit meanwhile
        }
        BLooper* looper = core->Looper();
        if (!looper->QuitRequested()) {
            core->UnlockLooper();
            return false;
        }
        looper->Quit();
    }
    return true;
}

const char* BApplication::Signature() const {
    return signature_.c_str();
}

int32 BApplication::CountLoopers() const {
    return static_cast<int32>(LooperCore::RunningLoopers().size());
}
