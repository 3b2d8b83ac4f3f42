// SPDX-License-Identifier: GPL-3.0-or-later
// Plays sounds through the desktop's sound server: 16-bit stereo frames at 44,100 Hz, as a bank
// holds them, one sound at a time.
//
//   BSoundPlayer player("Kadrimo", [&](const BSoundPlayer::Notice& notice) { post it });
//   ...                                   // Notice::kServerReady comes, or WaitForServer()
//   uint32 sound = 0;
//   player.Play(std::move(samples), "kick.wav", &sound);
//
// The player works on a thread of its own. The constructor starts connecting and returns; Play
// and Stop hand the sound over or take it back and return; no call but the two Wait calls waits
// for the server or the sound. It never starts a sound server: where none runs, or the one it
// had goes away, it says so as B_MEDIA_NO_SOUND_SERVER with the server's reason in words.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SupportDefs.h"

namespace media_private {
class SoundPlayerState;
}

class BSoundPlayer {
public:
    static constexpr uint32 kFrameRate = 44100;
    static constexpr uint32 kChannels = 2;

    struct Notice {
        enum What {
            kServerReady, // the server answered: Play plays from now on
            kServerGone,  // none could be reached, or it went away; status tells why
            kSoundDone,   // a sound that Play started is over; status tells how
        };
        What what = kServerReady;
        uint32 sound = 0; // kSoundDone: the number Play gave the sound
        // kServerGone: B_MEDIA_NO_SOUND_SERVER. kSoundDone: B_OK when it played to its end,
        // B_CANCELED when Stop or another Play cut it off, else the failure.
        status_t status = B_OK;
    };
    // Called with the player locked, on the player's thread, or on the thread of the Play or
    // Stop call that ends a sound: it must return soon (post a message, set a flag). It may
    // call the player, but not destroy it. It hears of what happens from the constructor's
    // return on: InitCheck then tells what happened before. Every sound Play started is told
    // done exactly once, except one that is still playing when the player is destroyed.
    using Listener = std::function<void(const Notice&)>;

    // name: the program's name as the server shows it. Starts connecting to the server that
    // the environment names (PULSE_SERVER, or the user's own), and never starts one.
    explicit BSoundPlayer(const std::string& name, Listener listener = {});
    // Cuts off the sound that plays, disconnects and ends the player's thread; the listener is
    // not called once this returns.
    ~BSoundPlayer();
    BSoundPlayer(const BSoundPlayer&) = delete;
    BSoundPlayer& operator=(const BSoundPlayer&) = delete;

    // B_OK while connected; B_NO_INIT while still connecting; B_MEDIA_NO_SOUND_SERVER when
    // there is none (Reason says why).
    status_t InitCheck() const;
    // Waits until the server answered or was found missing, and gives InitCheck's answer then.
    status_t WaitForServer();
    // Why the server is missing, or why the last sound failed; empty when nothing failed.
    std::string Reason() const;

    // Starts playing samples (left, right, left, right, ... at kFrameRate) under name, as the
    // server lists it, cutting off what played before. Takes the samples over; they are freed
    // when the sound is done. Sets *sound to the sound's number (from 1) for its kSoundDone.
    // B_BAD_VALUE for an odd count of samples, InitCheck's failure while not connected.
    status_t Play(std::vector<int16> samples, const std::string& name, uint32* sound = nullptr);
    // Cuts off the sound that plays, if any.
    void Stop();
    bool IsPlaying() const;
    // Waits until no sound plays, and gives the status the last sound was done with (B_OK
    // when none was played).
    status_t WaitForEnd();

private:
    std::unique_ptr<media_private::SoundPlayerState> state_;
};
