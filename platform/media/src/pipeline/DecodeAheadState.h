// SPDX-License-Identifier: GPL-3.0-or-later
// The shared state of a BDecodeAhead: its files, its workers, and what BMediaFile asks of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecodeAhead.h"
#include "DecodedSound.h"
#include "InputFile.h"

namespace media_private {

class DecodeAheadState {
public:
    DecodeAheadState(std::vector<std::string> paths, const media_format& wanted,
                     BDecodeAhead::Acceptance accept, BDecodeAhead::Limits limits);
    // Stops and joins the workers.
    void Stop();

    // For the importer's open of path, whose own open is file: the sound decoded ahead for it,
    // waiting for its worker if one is at it; null when there is none (or the file changed).
    std::shared_ptr<const DecodedSound> Take(const std::string& path, const InputFile& file);
    // For an importer whose own open found no descriptor free, or that ran short of memory,
    // since workers hold some: every file it has not opened yet is left to it, and this returns
    // once no worker holds a file. Whether any file was still decoded or waiting ahead.
    bool GiveWay();

    BDecodeAhead::Counts Statistics() const;
    // Workers decoding a file now.
    int BusyWorkers() const;

private:
    enum class Stage {
        Waiting,  // no one has it yet
        Decoding, // a worker has it
        Ready,    // decoded, waiting for the importer
        Importer, // the importer opens it itself
        Dropped,  // passed over, stopped, or handed over: nothing held
    };
    struct File {
        std::string path;
        Stage stage = Stage::Waiting;
        bool settled = false;               // it holds its share of the budget or never will
        std::atomic<bool> cancelled{false}; // written under the lock, read without it too
        std::shared_ptr<DecodedSound> sound;
        int64 held = 0; // its share of the budget
    };

    void Work();
    // Decodes files_[index]; false where it is left to the importer. Called without the lock.
    bool Decode(size_t index, DecodedSound& sound);
    // Opens files_[index] into *input and negotiates its track 0 as the importer will, noting
    // the file's identity in sound; null where it is left to the importer.
    std::unique_ptr<TrackDecoder> OpenTrack(size_t index, DecodedSound& sound,
                                            std::shared_ptr<const InputFile>* input);
    // Waits until every earlier file is settled and cost fits the budget; false when the file
    // was cancelled meanwhile. Takes the lock.
    bool Reserve(size_t index, int64 cost);
    void Settle(size_t index); // under the lock
    void Release(File& file);  // under the lock
    bool Cancelled(size_t index);
    // Files a worker has or had, not yet taken by the importer; under the lock.
    size_t ClaimedAhead() const;

    const media_format wanted_;
    const BDecodeAhead::Acceptance accept_;
    const int64 budget_;
    const size_t ahead_; // files decoding or decoded, not yet taken, at most

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<File> files_;
    size_t nextClaim_ = 1;  // the first is the importer's
    size_t nextSettle_ = 0; // every file before it is settled
    size_t cursor_ = 0;     // the importer has passed every file before it
    int64 held_ = 0;
    std::atomic<bool> stopping_{false};
    BDecodeAhead::Counts counts_;
    std::vector<std::thread> workers_;
};

// The newest hint alive, or null.
std::shared_ptr<DecodeAheadState> CurrentDecodeAhead();

} // namespace media_private
