// SPDX-License-Identifier: GPL-3.0-or-later
// Listening to a bank's samples from the window. A sample's sound is read from the bank file
// (opened read-only, apart from the window's own writing descriptor, so the bank is never
// touched) on a thread of its own, and played by the media kit's player on its thread: the
// window's thread never waits for the disk or the sound server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Entry.h>
#include <Messenger.h>
#include <SoundPlayer.h>

#include "BankReader.h"

// Posted to the target whenever what InitCheck, Reason or IsPlaying answer may have changed:
// the server came or went, or a sound began or ended.
constexpr uint32 kAuditionChanged = four_char_code("AUDI");

class Audition {
public:
    // target: where kAuditionChanged goes (the window). Starts connecting to the sound server.
    explicit Audition(BMessenger target);
    // Stops the sound and the reading thread.
    ~Audition();
    Audition(const Audition&) = delete;
    Audition& operator=(const Audition&) = delete;

    // B_OK when samples can be played; B_NO_INIT while the server has not answered yet;
    // B_MEDIA_NO_SOUND_SERVER where there is none.
    status_t InitCheck() const;
    // Why nothing can be played, for the user ("No sound server: Connection refused"); empty
    // when it can. While connecting: that it is connecting.
    std::string Reason() const;

    // Plays sample of bank: returns at once; the sound is read and handed to the
    // player on the reading thread. What played before is cut off.
    void Play(const entry_ref& bank, const bank::Sample& sample);
    // Cuts off the sound, or the one being read.
    void Stop();
    // Whether a sound is being read or played.
    bool IsPlaying() const;

    // How the last sound ended: B_OK played to its end, B_CANCELED cut off, else why it could
    // not be read or played; for tests.
    status_t LastEnd() const;

private:
    struct Request {
        entry_ref bank;
        bank::Sample sample;
        uint64 generation = 0;
    };

    void Notice(const BSoundPlayer::Notice& notice);
    void ReadAndPlay();
    status_t Hand(const Request& request, std::vector<int16> samples);
    bool Current(const Request& request) const;
    void Tell() const;

    BMessenger target_;
    mutable std::mutex mutex_;
    std::condition_variable wanted_;
    std::optional<Request> pending_;
    uint64 generation_ = 0; // of the newest Play or Stop
    bool reading_ = false;
    bool quitting_ = false;
    uint32 sound_ = 0; // the player's number of the sound that plays, 0 for none
    status_t lastEnd_ = B_OK;
    std::string readFailure_;
    // Made after the fields its listener uses, and destroyed (its thread ended) before them.
    std::unique_ptr<BSoundPlayer> player_;
    std::thread reader_;
};
