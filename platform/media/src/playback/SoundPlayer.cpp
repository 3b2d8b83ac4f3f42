// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include <utility>

#include "SoundPlayerState.h"

// Forwards each call of the public class to the SoundPlayerState its constructor makes, where the
// server connection, the locking and the playing sound are handled.
BSoundPlayer::BSoundPlayer(const std::string& name, Listener listener)
    : state_(std::make_unique<media_private::SoundPlayerState>(name, std::move(listener))) {}

// Defaulted here rather than in a header because deleting the state needs SoundPlayerState to be a
// complete type.
BSoundPlayer::~BSoundPlayer() = default;

status_t BSoundPlayer::InitCheck() const {
    return state_->InitCheck();
}

status_t BSoundPlayer::WaitForServer() {
    return state_->WaitForServer();
}

std::string BSoundPlayer::Reason() const {
    return state_->Reason();
}

status_t BSoundPlayer::Play(std::vector<int16> samples, const std::string& name, uint32* sound) {
    return state_->Play(std::move(samples), name, sound);
}

void BSoundPlayer::Stop() {
    state_->Stop();
}

bool BSoundPlayer::IsPlaying() const {
    return state_->IsPlaying();
}

status_t BSoundPlayer::WaitForEnd() {
    return state_->WaitForEnd();
}
