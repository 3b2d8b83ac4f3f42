// SPDX-License-Identifier: GPL-3.0-or-later
// What a BSoundPlayer holds: the loop of the sound server's client library on its own thread,
// the connection, and the one sound that plays. Every member is used with the loop locked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Pulse.h"
#include "SoundPlayer.h"

namespace media_private {

class SoundPlayerState {
public:
    SoundPlayerState(const std::string& name, BSoundPlayer::Listener listener);
    ~SoundPlayerState();
    SoundPlayerState(const SoundPlayerState&) = delete;
    SoundPlayerState& operator=(const SoundPlayerState&) = delete;

    status_t InitCheck();
    status_t WaitForServer();
    std::string Reason();
    status_t Play(std::vector<int16> samples, const std::string& name, uint32* sound);
    void Stop();
    bool IsPlaying();
    status_t WaitForEnd();

private:
    struct Playback {
        uint32 sound = 0;
        std::vector<int16> samples;
        std::size_t sent = 0; // bytes handed to the server
        StreamPtr stream;
        OperationPtr drain; // once every byte was sent: tells when the server played them
    };

    static void ContextChanged(pa_context* context, void* self);
    static void ConnectTimedOut(pa_mainloop_api* api, pa_time_event* timer, const timeval* when,
                                void* self);
    static void StreamChanged(pa_stream* stream, void* self);
    static void Writable(pa_stream* stream, std::size_t bytes, void* self);
    static void Drained(pa_stream* stream, int success, void* self);

    void Connect(const std::string& name);
    void ServerGone(std::string reason);
    bool Current(const pa_stream* stream) const;
    void Send(std::size_t bytes);
    // Ends the sound that plays with status, and tells the listener.
    void Finish(status_t status, std::string reason);
    void Tell(const BSoundPlayer::Notice& notice);
    // The loop's library text for its last failure.
    std::string LastError() const;

    BSoundPlayer::Listener listener_;
    bool telling_ = false; // from the constructor's end to the destructor's start
    MainloopPtr loop_;
    ContextPtr context_;
    TimerPtr connectTimer_;
    bool timedOut_ = false;
    status_t server_ = B_NO_INIT;
    std::string serverReason_;
    std::unique_ptr<Playback> playing_;
    // Sounds ended inside a callback of their own stream, whose library objects are freed
    // only at the next call from outside the loop.
    std::vector<std::unique_ptr<Playback>> retired_;
    uint32 lastSound_ = 0;
    status_t lastEnd_ = B_OK;
    std::string soundReason_;
};

} // namespace media_private
