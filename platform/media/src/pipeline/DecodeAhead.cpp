// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodeAhead.h"

#include <algorithm>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "Container.h"
#include "DecodeAheadState.h"
#include "Path.h"
#include "RangeThreads.h"
#include "Shortage.h"

namespace media_private {

namespace {

constexpr int64 kMaxBudget = int64(256) << 20;
// Workers a hint starts unless told: beyond these the import's own steps set the pace, and
// every worker adds its decoder, resampler and the sound it is decoding to the memory in use.
constexpr int32 kDefaultWorkers = 8;

std::mutex gHintsLock;
std::vector<std::shared_ptr<DecodeAheadState>> gHints; // the newest last
BDecodeAhead::Limits gDefaultLimits;
BDecodeAhead::Counts gEnded;

// A file system stamps a change with a clock of limited resolution (a few milliseconds, or up
// to two seconds on FAT): two changes close enough in time may bear the same stamp, and one
// made after a look at a file changed that recently may go unseen. The change time is used
// because no program can set it.
bool RecentlyChanged(const struct stat& info) {
    constexpr int64 kNano = 1000000000;
    constexpr int64 kResolution = 2 * kNano;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64 changed = int64(info.st_ctim.tv_sec) * kNano + info.st_ctim.tv_nsec;
    return int64(now.tv_sec) * kNano + now.tv_nsec - changed < kResolution;
}

size_t WorkerCount(const BDecodeAhead::Limits& limits) {
    const int32 workers =
        limits.workers >= 0 ? limits.workers : std::min(UsableCores(), kDefaultWorkers);
    return size_t(std::max(0, workers));
}

// Enough that a worker done with one file can start the next while the importer has yet to
// take it.
size_t FilesAhead(const BDecodeAhead::Limits& limits) {
    return limits.ahead > 0 ? size_t(limits.ahead) : std::max<size_t>(1, 2 * WorkerCount(limits));
}

} // namespace

FileIdentity FileIdentity::Of(const struct stat& info) {
    constexpr int64 kNano = 1000000000;
    return {info.st_dev, info.st_ino, info.st_size,
            int64(info.st_mtim.tv_sec) * kNano + info.st_mtim.tv_nsec,
            int64(info.st_ctim.tv_sec) * kNano + info.st_ctim.tv_nsec};
}

DecodeAheadState::DecodeAheadState(std::vector<std::string> paths, const media_format& wanted,
                                   BDecodeAhead::Acceptance accept, BDecodeAhead::Limits limits)
    : wanted_(wanted), accept_(std::move(accept)),
      budget_(limits.budget >= 0 ? limits.budget : BDecodeAhead::DefaultBudget()),
      ahead_(FilesAhead(limits)), files_(paths.size()) {
    for (size_t i = 0; i < paths.size(); ++i) {
        files_[i].path = std::move(paths[i]);
    }
    if (!files_.empty()) {
        files_[0].stage = Stage::Importer;
        files_[0].settled = true;
        nextSettle_ = 1;
    }
    // A test's decoder stands in for the file's: it is asked on the test's thread only.
    if (CurrentDecoderOverride() || files_.size() < 2) {
        return;
    }
    const size_t count = std::min(WorkerCount(limits), files_.size() - 1);
    for (size_t i = 0; i < count; ++i) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer workers, or none
        }
    }
}

void DecodeAheadState::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    std::lock_guard lock(mutex_);
    for (File& file : files_) {
        Release(file);
    }
}

void DecodeAheadState::Work() {
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(mutex_);
            // Only so far ahead of the importer: what it takes next must be ready, what it takes
            // much later would only wait in memory.
            changed_.wait(lock, [&] {
                while (nextClaim_ < files_.size() && files_[nextClaim_].stage != Stage::Waiting) {
                    nextClaim_++;
                }
                return stopping_ || nextClaim_ == files_.size() || ClaimedAhead() < ahead_;
            });
            if (stopping_ || nextClaim_ == files_.size()) {
                return;
            }
            index = nextClaim_++;
            files_[index].stage = Stage::Decoding;
            counts_.peakAhead = std::max(counts_.peakAhead, int64(ClaimedAhead()));
        }
        std::shared_ptr<DecodedSound> sound;
        bool decoded = false;
        const int64 shortages = Shortages();
        try {
            sound = std::make_shared<DecodedSound>();
            decoded = Decode(index, *sound);
        } catch (const std::bad_alloc&) {
            NoteShortage();
        }
        // Short of memory, anywhere: this decode is not trusted, and one worker fewer leaves
        // more to the importer; the last one gone, nothing is decoded ahead.
        const bool shortOfMemory = Shortages() != shortages;
        decoded = decoded && !shortOfMemory;
        {
            std::lock_guard lock(mutex_);
            File& file = files_[index];
            if (decoded && !file.cancelled && !stopping_) {
                file.sound = std::move(sound);
                file.stage = Stage::Ready;
                counts_.decoded++;
            } else {
                Release(file);
                file.stage = Stage::Dropped;
            }
            if (!file.settled) {
                Settle(index);
            }
        }
        changed_.notify_all();
        if (shortOfMemory) {
            return;
        }
    }
}

bool DecodeAheadState::Decode(size_t index, DecodedSound& sound) {
    std::shared_ptr<const InputFile> input;
    std::unique_ptr<TrackDecoder> track = OpenTrack(index, sound, &input);
    if (track == nullptr) {
        return false;
    }
    int64 frame = 0;
    track->SeekToFrame(&frame, 0);
    sound.frames = track->CountFrames();
    DecodedSound::Size size;
    if (!sound.Measure(&size)) {
        return false;
    }
    if (size.cost > budget_) {
        std::lock_guard lock(mutex_);
        counts_.tooLarge++;
        return false;
    }
    if (!Reserve(index, size.cost) ||
        !sound.Record(*track, size, [this, index] { return Cancelled(index); })) {
        return false;
    }
    // What was read must be what the importer will find: the file may not have changed while
    // it was read, nor so recently that a change after this look could bear the same time.
    struct stat info {};
    if (fstat(input->Descriptor(), &info) != 0 || !(FileIdentity::Of(info) == sound.identity)) {
        return false;
    }
    if (RecentlyChanged(info)) {
        std::lock_guard lock(mutex_);
        counts_.recent++;
        return false;
    }
    return true;
}

std::unique_ptr<TrackDecoder> DecodeAheadState::OpenTrack(size_t index, DecodedSound& sound,
                                                          std::shared_ptr<const InputFile>* input) {
    if (CurrentDecoderOverride() || InputFile::Open(files_[index].path, input) != B_OK) {
        return nullptr;
    }
    struct stat info {};
    if (fstat((*input)->Descriptor(), &info) != 0) {
        return nullptr;
    }
    sound.identity = FileIdentity::Of(info);
    std::unique_ptr<Container> container;
    if (OpenContainer(*input, &container) != B_OK || container == nullptr) {
        return nullptr;
    }
    sound.tracks = container->CountTracks();
    std::unique_ptr<TrackDecoder> track = container->MakeTrack(0);
    if (track == nullptr) {
        return nullptr;
    }
    sound.wanted = wanted_;
    sound.delivered = wanted_;
    if (track->DecodedFormat(&sound.delivered) != B_OK ||
        !(accept_ == nullptr || accept_(sound.delivered.u.raw_audio))) {
        std::lock_guard lock(mutex_);
        counts_.refused++;
        return nullptr;
    }
    return track;
}

bool DecodeAheadState::Reserve(size_t index, int64 cost) {
    std::unique_lock lock(mutex_);
    File& file = files_[index];
    // In the files' order: the file the importer waits for never waits for a later one.
    changed_.wait(lock, [&] {
        return stopping_ || file.cancelled || (nextSettle_ == index && held_ + cost <= budget_);
    });
    if (stopping_ || file.cancelled) {
        return false;
    }
    file.held = cost;
    held_ += cost;
    counts_.peakHeld = std::max(counts_.peakHeld, held_);
    Settle(index);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void DecodeAheadState::Settle(size_t index) {
    files_[index].settled = true;
    while (nextSettle_ < files_.size() && files_[nextSettle_].settled) {
        nextSettle_++;
    }
}

void DecodeAheadState::Release(File& file) {
    held_ -= file.held;
    file.held = 0;
    file.sound.reset();
}

size_t DecodeAheadState::ClaimedAhead() const {
    size_t claimed = 0;
    for (size_t i = cursor_; i < nextClaim_; ++i) {
        const Stage stage = files_[i].stage;
        claimed += stage == Stage::Decoding || stage == Stage::Ready ? 1 : 0;
    }
    return claimed;
}

bool DecodeAheadState::Cancelled(size_t index) {
    return stopping_ || files_[index].cancelled;
}

std::shared_ptr<const DecodedSound> DecodeAheadState::Take(const std::string& path,
                                                           const InputFile& input) {
    std::unique_lock lock(mutex_);
    size_t index = cursor_;
    while (index < files_.size() && files_[index].path != path) {
        index++;
    }
    if (index == files_.size()) {
        return nullptr;
    }
    // Passed over: what the importer does not open now it never will.
    for (size_t i = cursor_; i < index; ++i) {
        File& skipped = files_[i];
        skipped.cancelled = true;
        if (skipped.stage == Stage::Waiting || skipped.stage == Stage::Ready) {
            Release(skipped);
            skipped.stage = Stage::Dropped;
            if (!skipped.settled) {
                Settle(i);
            }
        }
    }
    cursor_ = index + 1;
    File& file = files_[index];
    if (file.stage == Stage::Waiting) {
        file.stage = Stage::Importer;
        Settle(index);
    }
    changed_.notify_all();
    changed_.wait(lock, [&] { return file.stage != Stage::Decoding; });
    if (file.stage != Stage::Ready) {
        return nullptr;
    }
    std::shared_ptr<const DecodedSound> sound = std::move(file.sound);
    Release(file);
    file.stage = Stage::Dropped;
    lock.unlock();
    changed_.notify_all();

    struct stat info {};
    const bool same =
        fstat(input.Descriptor(), &info) == 0 && FileIdentity::Of(info) == sound->identity;
    lock.lock();
    (same ? counts_.handedOver : counts_.changed)++;
    return same ? sound : nullptr;
}

bool DecodeAheadState::GiveWay() {
    std::unique_lock lock(mutex_);
    bool gaveWay = false;
    for (size_t i = cursor_; i < files_.size(); ++i) {
        File& file = files_[i];
        file.cancelled = true; // a worker at it stops at its next read, or in Reserve
        gaveWay = gaveWay || file.stage == Stage::Decoding || file.stage == Stage::Ready;
        if (file.stage == Stage::Waiting || file.stage == Stage::Ready) {
            Release(file);
            file.stage = Stage::Importer;
            if (!file.settled) {
                Settle(i);
            }
        }
    }
    changed_.notify_all();
    // A worker's file is closed before its stage leaves Decoding.
    changed_.wait(lock, [&] {
        return std::none_of(files_.begin(), files_.end(),
                            [](const File& file) { return file.stage == Stage::Decoding; });
    });
    return gaveWay;
}

BDecodeAhead::Counts DecodeAheadState::Statistics() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

int DecodeAheadState::BusyWorkers() const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(files_.begin(), files_.end(),
                             [](const File& file) { return file.stage == Stage::Decoding; }));
}

std::shared_ptr<DecodeAheadState> CurrentDecodeAhead() {
    std::lock_guard lock(gHintsLock);
    return gHints.empty() ? nullptr : gHints.back();
}

} // namespace media_private

using media_private::DecodeAheadState;

BDecodeAhead::BDecodeAhead(std::vector<entry_ref> refs, const media_format& wanted,
                           Acceptance accept)
    : BDecodeAhead(std::move(refs), wanted, std::move(accept), DefaultLimits()) {}

BDecodeAhead::BDecodeAhead(std::vector<entry_ref> refs, const media_format& wanted,
                           Acceptance accept, Limits limits) {
    std::vector<std::string> paths;
    paths.reserve(refs.size());
    for (const entry_ref& ref : refs) {
        const BPath path(&ref);
        // A reference without a path cannot be matched: it keeps its place, never its sound.
        paths.emplace_back(path.InitCheck() == B_OK ? path.Path() : "");
    }
    state_ =
        std::make_shared<DecodeAheadState>(std::move(paths), wanted, std::move(accept), limits);
    std::lock_guard lock(media_private::gHintsLock);
    media_private::gHints.push_back(state_);
}

BDecodeAhead::~BDecodeAhead() {
    {
        std::lock_guard lock(media_private::gHintsLock);
        auto& hints = media_private::gHints;
        hints.erase(std::remove(hints.begin(), hints.end(), state_), hints.end());
    }
    state_->Stop();
    const Counts counts = state_->Statistics();
    std::lock_guard lock(media_private::gHintsLock);
    Counts& ended = media_private::gEnded;
    ended.decoded += counts.decoded;
    ended.handedOver += counts.handedOver;
    ended.changed += counts.changed;
    ended.refused += counts.refused;
    ended.tooLarge += counts.tooLarge;
    ended.recent += counts.recent;
    ended.peakHeld = std::max(ended.peakHeld, counts.peakHeld);
    ended.peakAhead = std::max(ended.peakAhead, counts.peakAhead);
}

BDecodeAhead::Counts BDecodeAhead::Ended() {
    std::lock_guard lock(media_private::gHintsLock);
    return media_private::gEnded;
}

int64 BDecodeAhead::DefaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    int64 budget = pages > 0 && pageSize > 0
                       ? std::min(media_private::kMaxBudget, int64(pages) * int64(pageSize) / 4)
                       : media_private::kMaxBudget / 4;
    // Under a limit of address space, a quarter of it: the import needs the rest.
    if (struct rlimit limit{};
        getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        budget = std::min(budget, int64(limit.rlim_cur / 4));
    }
    return budget;
}

bool BDecodeAhead::GiveWayForMemory() {
    const auto ahead = media_private::CurrentDecodeAhead();
    if (ahead == nullptr) {
        return false;
    }
    const bool gaveWay = ahead->GiveWay();
    // Nothing is left for the workers: joined, their stacks go too.
    ahead->Stop();
    return gaveWay;
}

void BDecodeAhead::SetDefaultLimits(Limits limits) {
    std::lock_guard lock(media_private::gHintsLock);
    media_private::gDefaultLimits = limits;
}

BDecodeAhead::Limits BDecodeAhead::DefaultLimits() {
    std::lock_guard lock(media_private::gHintsLock);
    return media_private::gDefaultLimits;
}

BDecodeAhead::Counts BDecodeAhead::Statistics() const {
    return state_->Statistics();
}
