// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayerState.h"

#include <algorithm>
#include <utility>

#include <pulse/rtclock.h>

namespace media_private {

namespace {

// Plays one sound at a time over a PulseAudio connection driven by a threaded mainloop. Public
// calls take the loop's lock, and the library's callbacks run on the loop's thread with that lock
// held, so both sides share the server status, the playing sound and the retired ones without
// another mutex. Play opens a stream, Writable feeds it through Send as the server asks, and
// Drained reports that it was heard. Every end of a playing sound except destruction goes through
// Finish, which records the result, wakes waiting threads and tells the listener.
constexpr std::size_t kFrameBytes = BSoundPlayer::kChannels * sizeof(int16);
// A server that takes the connection but never answers is taken for none after this long.
constexpr pa_usec_t kConnectWait = 5 * PA_USEC_PER_SEC;
// Spells out the seconds of kConnectWait, so the two change together.
constexpr const char* kNoAnswer = "the sound server did not answer within 5 seconds";

} // namespace

// Returns without waiting for the server: server_ stays B_NO_INIT until ContextChanged or the
// timer settles it.
SoundPlayerState::SoundPlayerState(const std::string& name, BSoundPlayer::Listener listener)
    : listener_(std::move(listener)) {
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_) {
        server_ = B_MEDIA_NO_SOUND_SERVER;
        serverReason_ = "the sound server's client library could not start";
        return;
    }
    pa_threaded_mainloop_set_name(loop_.get(), "sound player");
    Connect(name);
    // Skipped when Connect has already failed. After a failed start loop_ stays set, so later
    // calls still lock it and find the recorded status.
    if (server_ == B_NO_INIT && pa_threaded_mainloop_start(loop_.get()) < 0) {
        server_ = B_MEDIA_NO_SOUND_SERVER;
        serverReason_ = "the sound server's client library could not start its thread";
    }
    // The loop's thread may be running by now, and its callbacks read telling_.
    LoopLock lock(loop_.get());
    telling_ = true;
}

// Must not run on the loop's own thread, which freeing the loop joins.
SoundPlayerState::~SoundPlayerState() {
    if (!loop_) {
        return;
    }
    {
        LoopLock lock(loop_.get());
        // Cleared first, so that closing the rest tells the listener nothing. Streams and timer go
        // before the context, and all of them while the loop still exists.
        telling_ = false;
        playing_.reset();
        retired_.clear();
        connectTimer_.reset();
        context_.reset();
    }
    // Outside the lock's scope: stopping the loop waits for its thread, which may need the lock to
    // finish.
    loop_.reset();
}

// Before the loop's thread starts: nothing else runs yet.
void SoundPlayerState::Connect(const std::string& name) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    context_.reset(pa_context_new(api, ValidUtf8(name).c_str()));
    if (!context_) {
        server_ = B_MEDIA_NO_SOUND_SERVER;
        serverReason_ = "the sound server's client library could not start";
        return;
    }
    pa_context_set_state_callback(context_.get(), ContextChanged, this);
    // No autospawn: a program that only listens to its samples starts no server of its own.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        server_ = B_MEDIA_NO_SOUND_SERVER;
        serverReason_ = LastError();
        return;
    }
    // Left in place once the server answers; ConnectTimedOut then finds server_ settled and does
    // nothing.
    connectTimer_ = TimerPtr(pa_context_rttime_new(context_.get(), pa_rtclock_now() + kConnectWait,
                                                   ConnectTimedOut, this),
                             TimerFreer{api});
}

void SoundPlayerState::ContextChanged(pa_context* context, void* self) {
    auto& state = *static_cast<SoundPlayerState*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        state.server_ = B_OK;
        state.serverReason_.clear();
        // A woken thread gets the lock only after this callback returns, so the listener hears of
        // the server first.
        pa_threaded_mainloop_signal(state.loop_.get(), 0);
        state.Tell({BSoundPlayer::Notice::kServerReady, 0, B_OK});
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        state.ServerGone(state.timedOut_ ? kNoAnswer : state.LastError());
        break;
    default:
        break;
    }
}

void SoundPlayerState::ConnectTimedOut(pa_mainloop_api*, pa_time_event*, const timeval*,
                                       void* self) {
    auto& state = *static_cast<SoundPlayerState*>(self);
    if (state.server_ == B_NO_INIT) {
        // Set before disconnecting, because the disconnect itself brings ContextChanged to the
        // terminated state, where this flag picks kNoAnswer as the reason.
        state.timedOut_ = true;
        pa_context_disconnect(state.context_.get());
    }
}

// The first loss counts and later reports are ignored. Nothing connects again, so the status is
// final for this object.
void SoundPlayerState::ServerGone(std::string reason) {
    if (server_ == B_MEDIA_NO_SOUND_SERVER) {
        return;
    }
    // Set before Finish, so a listener that answers the sound's notice with another Play is
    // refused.
    server_ = B_MEDIA_NO_SOUND_SERVER;
    serverReason_ = std::move(reason);
    if (playing_) {
        Finish(B_MEDIA_NO_SOUND_SERVER, serverReason_);
    }
    pa_threaded_mainloop_signal(loop_.get(), 0);
    Tell({BSoundPlayer::Notice::kServerGone, 0, B_MEDIA_NO_SOUND_SERVER});
}

status_t SoundPlayerState::InitCheck() {
    if (!loop_) {
        return server_;
    }
    LoopLock lock(loop_.get());
    return server_;
}

status_t SoundPlayerState::WaitForServer() {
    if (!loop_) {
        return server_;
    }
    LoopLock lock(loop_.get());
    // The wait gives up the lock while it sleeps. The condition is checked again because the same
    // signal also announces finished sounds. On the loop's thread waiting would block the very
    // answer awaited, so B_NO_INIT may come back there.
    while (server_ == B_NO_INIT && !lock.OnLoopThread()) {
        pa_threaded_mainloop_wait(loop_.get());
    }
    return server_;
}

std::string SoundPlayerState::Reason() {
    if (!loop_) {
        return serverReason_;
    }
    LoopLock lock(loop_.get());
    return server_ == B_MEDIA_NO_SOUND_SERVER ? serverReason_ : soundReason_;
}

status_t SoundPlayerState::Play(std::vector<int16> samples, const std::string& name,
                                uint32* sound) {
    // Only whole frames pass: with two channels, 5 samples leave a remainder of 1 and are refused.
    // An empty sound passes, and Send goes straight to draining it.
    if (samples.size() % BSoundPlayer::kChannels != 0) {
        return B_BAD_VALUE;
    }
    if (!loop_) {
        return server_;
    }
    LoopLock lock(loop_.get());
    if (!lock.OnLoopThread()) {
        // Not on the loop's thread, where a callback of one of these streams may still be on the
        // stack.
        retired_.clear();
    }
    if (server_ != B_OK) {
        return server_;
    }
    if (playing_) {
        // The old sound ends before the new stream is tried, so a failure below leaves nothing
        // playing.
        Finish(B_CANCELED, {});
    }
    const pa_sample_spec format{PA_SAMPLE_S16NE, BSoundPlayer::kFrameRate, BSoundPlayer::kChannels};
    const std::string shown = ValidUtf8(name);
    StreamPtr stream(
        pa_stream_new(context_.get(), shown.empty() ? "sound" : shown.c_str(), &format, nullptr));
    if (!stream) {
        soundReason_ = LastError();
        return B_ERROR;
    }
    // Until playing_ is set below, Current rejects this stream, so a failure while connecting is
    // reported by the return value alone.
    pa_stream_set_state_callback(stream.get(), StreamChanged, this);
    pa_stream_set_write_callback(stream.get(), Writable, this);
    if (pa_stream_connect_playback(stream.get(), nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                   nullptr) < 0) {
        soundReason_ = LastError();
        return B_ERROR;
    }
    playing_ = std::make_unique<Playback>();
    playing_->sound = ++lastSound_;
    playing_->samples = std::move(samples);
    playing_->stream = std::move(stream);
    soundReason_.clear();
    if (sound != nullptr) {
        *sound = playing_->sound;
    }
    return B_OK;
}

void SoundPlayerState::Stop() {
    if (!loop_) {
        return;
    }
    LoopLock lock(loop_.get());
    if (!lock.OnLoopThread()) {
        retired_.clear();
    }
    if (playing_) {
        Finish(B_CANCELED, {});
    }
}

bool SoundPlayerState::IsPlaying() {
    if (!loop_) {
        return false;
    }
    LoopLock lock(loop_.get());
    return playing_ != nullptr;
}

// Waits until nothing plays, not for a particular sound: if another thread's Play replaces the
// sound, the wait goes on to the end of the new one.
status_t SoundPlayerState::WaitForEnd() {
    if (!loop_) {
        return lastEnd_;
    }
    LoopLock lock(loop_.get());
    while (playing_ && !lock.OnLoopThread()) {
        pa_threaded_mainloop_wait(loop_.get());
    }
    if (!lock.OnLoopThread()) {
        retired_.clear();
    }
    return lastEnd_;
}

// Tells the playing stream from a retired one, whose late callbacks must not end or feed its
// successor.
bool SoundPlayerState::Current(const pa_stream* stream) const {
    return playing_ && playing_->stream.get() == stream;
}

void SoundPlayerState::StreamChanged(pa_stream* stream, void* self) {
    auto& state = *static_cast<SoundPlayerState*>(self);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (!state.Current(stream) || PA_STREAM_IS_GOOD(now)) {
        return;
    }
    // A stream fails with its connection: then the server is what is missing.
    const bool serverLost = !PA_CONTEXT_IS_GOOD(pa_context_get_state(state.context_.get()));
    // Either this or ServerGone may see a lost connection first; the other then finds the sound
    // already finished.
    state.Finish(serverLost ? B_MEDIA_NO_SOUND_SERVER : B_ERROR, state.LastError());
}

void SoundPlayerState::Writable(pa_stream* stream, std::size_t bytes, void* self) {
    auto& state = *static_cast<SoundPlayerState*>(self);
    if (state.Current(stream)) {
        state.Send(bytes);
    }
}

// Hands the server what it asks for (the library copies it), and once all of it went, asks to
// be told when the server has played it.
void SoundPlayerState::Send(std::size_t bytes) {
    Playback& playback = *playing_;
    const auto* data = reinterpret_cast<const uint8*>(playback.samples.data());
    const std::size_t total = playback.samples.size() * sizeof(int16);
    while (playback.sent < total) {
        std::size_t piece = std::min(bytes, total - playback.sent);
        // With 4-byte frames, a request for 1026 bytes sends 1024; the 2 left over round down to 0
        // and the rest waits for the next request.
        piece -= piece % kFrameBytes;
        if (piece == 0) {
            return;
        }
        if (pa_stream_write(playback.stream.get(), data + playback.sent, piece, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            Finish(B_ERROR, LastError());
            return;
        }
        playback.sent += piece;
        bytes -= piece;
    }
    // The server may ask for more while it drains; the held operation keeps a second drain from
    // being started.
    if (!playback.drain) {
        playback.drain.reset(pa_stream_drain(playback.stream.get(), Drained, this));
        if (!playback.drain) {
            Finish(B_ERROR, LastError());
        }
    }
}

void SoundPlayerState::Drained(pa_stream* stream, int success, void* self) {
    auto& state = *static_cast<SoundPlayerState*>(self);
    if (state.Current(stream)) {
        state.Finish(success != 0 ? B_OK : B_ERROR, success != 0 ? "" : state.LastError());
    }
}

// Needs a playing sound and the loop's lock. playing_ is emptied first, so callbacks and a
// listener calling back in already see the sound as over.
void SoundPlayerState::Finish(status_t status, std::string reason) {
    std::unique_ptr<Playback> done = std::move(playing_);
    lastEnd_ = status;
    soundReason_ = std::move(reason);
    // The sound is let go of at once; the stream is cut off from this player now, and freed
    // outside the callback that may be running for it.
    std::vector<int16>().swap(done->samples);
    CutOff(done->stream.get());
    const uint32 sound = done->sound;
    retired_.push_back(std::move(done));
    pa_threaded_mainloop_signal(loop_.get(), 0);
    // Last, since the listener may call Play or Stop and change the state used above.
    Tell({BSoundPlayer::Notice::kSoundDone, sound, status});
}

// The listener runs with the loop's lock held, on the loop's thread or on that of a caller of Play
// or Stop, so a slow one holds up playback and other callers.
void SoundPlayerState::Tell(const BSoundPlayer::Notice& notice) {
    if (telling_ && listener_) {
        listener_(notice);
    }
}

std::string SoundPlayerState::LastError() const {
    return context_ ? pa_strerror(pa_context_errno(context_.get())) : "no connection";
}

} // namespace media_private
