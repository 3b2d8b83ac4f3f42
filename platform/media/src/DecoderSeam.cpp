// SPDX-License-Identifier: GPL-3.0-or-later
#include <mutex>
#include <utility>

#include "Container.h"
#include "MediaDecoderSeam.h"
#include "MediaTrack.h"

namespace media_private {

namespace {

// Puts a caller's decoder factory in place of the usual way of opening files. A scoped override
// swaps the one process-wide factory and puts the former one back when it ends. Each access takes
// the lock, and readers get a copy, so the factory itself runs outside the lock.
std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

DecoderFactory& CurrentFactory() {
    static DecoderFactory factory;
    return factory;
}

// A file opened through a test's factory: one track, its decoder.
class OverrideContainer final : public Container {
public:
    // The members are initialised in declared order: path_ and factory_ must be ready before
    // first_ calls the factory. A null decoder gives a container without tracks.
    OverrideContainer(std::string path, DecoderFactory factory)
        : path_(std::move(path)), factory_(std::move(factory)), first_(factory_(path_)),
          hasTrack_(first_ != nullptr) {}

    int32 CountTracks() const override { return hasTrack_ ? 1 : 0; }

    std::unique_ptr<TrackDecoder> MakeTrack(int32 index) override {
        if (index != 0 || !hasTrack_) {
            return nullptr;
        }
        if (first_ != nullptr) {
            return std::move(first_);
        }
        // The first decoder is gone by now, so a track asked for again gets a fresh one.
        return factory_(path_);
    }

private:
    std::string path_;
    DecoderFactory factory_;
    std::unique_ptr<TrackDecoder> first_; // made at opening, until track 0 is first asked for
    bool hasTrack_;
};

} // namespace

ScopedDecoderOverride::ScopedDecoderOverride(DecoderFactory factory) {
    std::lock_guard<std::mutex> hold(OverrideLock());
    previous_ = std::exchange(CurrentFactory(), std::move(factory));
}

// Nested overrides must end in reverse order, or an outer factory would be replaced by a stale
// one.
ScopedDecoderOverride::~ScopedDecoderOverride() {
    std::lock_guard<std::mutex> hold(OverrideLock());
    CurrentFactory() = std::move(previous_);
}

DecoderFactory CurrentDecoderOverride() {
    std::lock_guard<std::mutex> hold(OverrideLock());
    return CurrentFactory();
}

std::unique_ptr<Container> MakeOverrideContainer(const std::string& path, DecoderFactory factory) {
    return std::make_unique<OverrideContainer>(path, std::move(factory));
}

FrameCorrections CorrectionsOf(const BMediaTrack& track) {
    return track.decoder_->Corrections();
}

} // namespace media_private
