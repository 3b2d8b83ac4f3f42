// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's client library behind RAII. Only the kit's playback sources include this
// header.
#pragma once

#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

namespace media_private {

// Stops the loop's thread (joining it), then frees the loop.
struct MainloopFreer {
    void operator()(pa_threaded_mainloop* loop) const {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
// The closers below run with the loop locked (or stopped): nothing calls back into what they
// close once they return.
struct ContextCloser {
    void operator()(pa_context* context) const {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
// Cuts stream off from whoever set its callbacks: disconnected at once, or, while the server
// is still making it, as soon as it is made (the library keeps it until then), so that no
// stream is left behind on the server.
inline void CutOff(pa_stream* stream) {
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* made, void*) {
                if (pa_stream_get_state(made) == PA_STREAM_READY) {
                    pa_stream_disconnect(made);
                }
            },
            nullptr);
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
}
struct StreamCloser {
    void operator()(pa_stream* stream) const {
        CutOff(stream);
        pa_stream_unref(stream);
    }
};
// A pending operation's callback is never called once it is cancelled.
struct OperationCanceller {
    void operator()(pa_operation* operation) const {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
};
// A timer of the loop; it needs the loop's interface to be freed.
struct TimerFreer {
    const pa_mainloop_api* api = nullptr;
    void operator()(pa_time_event* timer) const { api->time_free(timer); }
};
struct LibraryFreer {
    void operator()(char* text) const { pa_xfree(text); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopFreer>;
using ContextPtr = std::unique_ptr<pa_context, ContextCloser>;
using StreamPtr = std::unique_ptr<pa_stream, StreamCloser>;
using OperationPtr = std::unique_ptr<pa_operation, OperationCanceller>;
using TimerPtr = std::unique_ptr<pa_time_event, TimerFreer>;

// Holds the loop's lock for as long as it lives, unless it is made on the loop's own thread,
// which holds the lock already while it calls back (and must not take it again).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
        }
    }
    ~LoopLock() {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_unlock(loop_);
        }
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;
    bool OnLoopThread() const { return loop_ == nullptr; }

private:
    pa_threaded_mainloop* loop_;
};

// text as valid UTF-8 (what the server requires of names), with what is not replaced.
inline std::string ValidUtf8(const std::string& text) {
    const std::unique_ptr<char, LibraryFreer> filtered(pa_utf8_filter(text.c_str()));
    return filtered ? std::string(filtered.get()) : std::string();
}

} // namespace media_private
