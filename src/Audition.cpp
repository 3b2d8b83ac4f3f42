// SPDX-License-Identifier: GPL-3.0-or-later
#include "Audition.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "SampleSound.h"

Audition::Audition(BMessenger target) : target_(std::move(target)) {
    player_ = std::make_unique<BSoundPlayer>(
        "Kadrimo", [this](const BSoundPlayer::Notice& notice) { Notice(notice); });
    reader_ = std::thread([this] { ReadAndPlay(); });
}

Audition::~Audition() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
        pending_.reset();
        ++generation_;
    }
    wanted_.notify_all();
    reader_.join();
    player_.reset();
}

status_t Audition::InitCheck() const {
    return player_->InitCheck();
}

std::string Audition::Reason() const {
    const status_t server = player_->InitCheck();
    if (server == B_OK) {
        return {};
    }
    if (server == B_NO_INIT) {
        return "Connecting to the sound server";
    }
    return status_text(server) + ": " + player_->Reason();
}

void Audition::Play(const entry_ref& bank, const bank::Sample& sample) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = Request{bank, sample, ++generation_};
    }
    wanted_.notify_all();
}

void Audition::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.reset();
        ++generation_;
    }
    // Never under the lock: the player calls Notice with its own lock held.
    player_->Stop();
}

bool Audition::IsPlaying() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_ || reading_) {
            return true;
        }
    }
    // The reading thread clears reading_ only once the player has the sound: no gap between.
    return player_->IsPlaying();
}

status_t Audition::LastEnd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastEnd_;
}

void Audition::Notice(const BSoundPlayer::Notice& notice) {
    if (notice.what == BSoundPlayer::Notice::kSoundDone) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastEnd_ = notice.status;
    }
    Tell();
}

// The reading thread: the newest request only, read without the lock.
void Audition::ReadAndPlay() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [&] { return quitting_ || pending_.has_value(); });
        if (quitting_) {
            return;
        }
        const Request request = std::move(*pending_);
        pending_.reset();
        reading_ = true;
        lock.unlock();

        std::vector<int16> samples;
        std::string reason;
        status_t status = ReadSampleSound(request.bank, request.sample, samples, reason);
        if (status == B_OK) {
            status = Hand(request, std::move(samples));
            reason = status_text(status);
        }
        if (status != B_OK && status != B_CANCELED) {
            std::fprintf(stderr, "kadrimo: cannot play %s: %s\n", request.sample.name.c_str(),
                         reason.c_str());
        }
        lock.lock();
        reading_ = false;
        if (status != B_OK) {
            lastEnd_ = status;
        }
        lock.unlock();
        Tell();
        lock.lock();
    }
}

// A request that a newer Play or a Stop overtook while it was read is dropped, and one
// overtaken while it was handed over is cut off again. Called without the lock.
status_t Audition::Hand(const Request& request, std::vector<int16> samples) {
    if (!Current(request)) {
        return B_CANCELED;
    }
    const status_t status = player_->Play(std::move(samples), request.sample.name);
    if (status == B_OK && !Current(request)) {
        player_->Stop();
    }
    return status;
}

bool Audition::Current(const Request& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request.generation == generation_;
}

void Audition::Tell() const {
    target_.SendMessage(kAuditionChanged);
}
