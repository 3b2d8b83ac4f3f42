// SPDX-License-Identifier: GPL-3.0-or-later
#include "VorbisRanges.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "RangeThreads.h"
#include "VorbisFile.h"

namespace media_private {

namespace {

// Shorter streams decode serially: the threads and their seeks would cost more than they save.
constexpr int64 kLeastSeconds = 10;
// A range: about three seconds at 44.1 kHz, so that a seek's priming (part of a page decoded
// for nothing) costs little, and the ranges in memory stay small.
constexpr int64 kRangeFrames = int64(1) << 17;
// Ranges decoded or being decoded ahead of the caller, per thread.
constexpr int kSlotsPerThread = 2;
// Frames one read asks libvorbisfile for, and one piece delivers at most.
constexpr int kReadFrames = 4096;

RangeCounters gCounts;

} // namespace

// libvorbisfile reading the descriptor at a position of its own, so that any number of them
// read the one open file side by side.
struct VorbisRanges::Decoder {
    std::shared_ptr<const InputFile> file;
    int64 position = 0;
    VorbisFilePtr vorbis;
    bool fresh = true;              // nothing read yet: it stands at the first frame
    std::vector<int16_t> reordered; // ov_read's output in Vorbis's channel order

    static size_t Read(void* to, size_t size, size_t count, void* source) {
        auto& decoder = *static_cast<Decoder*>(source);
        if (size == 0 || count == 0) {
            return 0;
        }
        for (;;) {
            const ssize_t got = pread(decoder.file->Descriptor(), to,
                                      std::min(count, size_t(1) << 20) * size, decoder.position);
            if (got >= 0) {
                decoder.position += got;
                errno = 0; // libvorbisfile tells the end from an error by errno
                return size_t(got) / size;
            }
            if (errno != EINTR) {
                return 0;
            }
        }
    }

    static int Seek(void* source, ogg_int64_t offset, int whence) {
        auto& decoder = *static_cast<Decoder*>(source);
        int64 base = 0;
        if (whence == SEEK_CUR) {
            base = decoder.position;
        } else if (whence == SEEK_END) {
            struct stat info {};
            if (fstat(decoder.file->Descriptor(), &info) != 0) {
                return -1;
            }
            base = info.st_size;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        if (base + offset < 0) {
            return -1;
        }
        decoder.position = base + offset;
        return 0;
    }

    static long Tell(void* source) { return long(static_cast<Decoder*>(source)->position); }

    // Opens libvorbisfile on the file; null where it cannot read it as the caller's did.
    static std::unique_ptr<Decoder> Open(const std::shared_ptr<const InputFile>& file) {
        auto decoder = std::make_unique<Decoder>();
        decoder->file = file;
        auto opened = std::make_unique<OggVorbis_File>();
        const ov_callbacks callbacks{Read, Seek, nullptr, Tell};
        if (ov_open_callbacks(decoder.get(), opened.get(), nullptr, 0, callbacks) != 0) {
            return nullptr;
        }
        decoder->vorbis.reset(opened.release());
        if (ov_seekable(decoder->vorbis.get()) == 0 ||
            ov_info(decoder->vorbis.get(), 0) == nullptr) {
            return nullptr;
        }
        return decoder;
    }
};

std::unique_ptr<VorbisRanges> VorbisRanges::Start(const std::shared_ptr<const InputFile>& file) {
    try {
        return Begin(file);
    } catch (const std::bad_alloc&) {
        return nullptr; // the serial pass needs less
    }
}

std::unique_ptr<VorbisRanges> VorbisRanges::Begin(const std::shared_ptr<const InputFile>& file) {
    if (file == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Decoder> first = Decoder::Open(file);
    if (first == nullptr) {
        return nullptr;
    }
    OggVorbis_File& vorbis = *first->vorbis;
    const vorbis_info& info = *ov_info(&vorbis, 0);
    if (info.channels <= 0 || info.rate <= 0 ||
        ov_pcm_total(&vorbis, -1) < kLeastSeconds * int64(info.rate)) {
        return nullptr;
    }
    // The ranges end where the granules say the stream does, so that length must hold.
    const int64 frames = ConfirmedVorbisFrames(vorbis);
    first->fresh = false; // the check has read near the end
    if (frames < kLeastSeconds * int64(info.rate)) {
        return nullptr;
    }
    const int threads = ReserveRangeThreads();
    if (threads == 0) {
        return nullptr;
    }
    // A long block past a range's end reaches beyond the priming of the next range's seek.
    int64 overlap = 1;
    for (int link = 0; link < int(ov_streams(&vorbis)); ++link) {
        if (vorbis_info* linked = ov_info(&vorbis, link)) {
            overlap = std::max<int64>(overlap, vorbis_info_blocksize(linked, 1));
        }
    }
    std::unique_ptr<VorbisRanges> ranges(new VorbisRanges(info.channels, frames, overlap, threads));
    for (int i = 0; i < threads; ++i) {
        std::unique_ptr<Decoder> decoder = i == 0 ? std::move(first) : nullptr;
        const bool spawned = ranges->schedule_.Spawn(
            [raw = ranges.get(), decoder = std::move(decoder), file]() mutable {
                try {
                    if (decoder == nullptr) {
                        decoder = Decoder::Open(file);
                    }
                } catch (const std::bad_alloc&) {
                    return; // the others decode its share
                }
                if (decoder != nullptr) {
                    raw->Work(*decoder);
                }
            });
        if (!spawned) {
            break; // no more threads to be had
        }
    }
    if (!ranges->schedule_.Go()) {
        return nullptr;
    }
    gCounts.started++;
    return ranges;
}

VorbisRanges::VorbisRanges(int channels, int64 frames, int64 overlap, int threads)
    : channels_(channels), frames_(frames), rangeFrames_(kRangeFrames),
      ranges_((frames + kRangeFrames - 1) / kRangeFrames), overlap_(overlap),
      slots_(size_t(threads * kSlotsPerThread)),
      schedule_(threads * kSlotsPerThread, ranges_, threads) {}

VorbisRanges::~VorbisRanges() {
    schedule_.Stop();
}

int64 VorbisRanges::RangeFrames(int64 range) const {
    return std::min(rangeFrames_, frames_ - RangeStart(range));
}

int64 VorbisRanges::PastFrames(int64 range) const {
    const int64 end = RangeStart(range) + RangeFrames(range);
    return std::min(overlap_, frames_ - end);
}

void VorbisRanges::Work(Decoder& decoder) {
    for (;;) {
        const int64 range = schedule_.Claim();
        if (range == OrderedRanges::kUnknown) {
            return;
        }
        bool trusted = false;
        try {
            trusted = Decode(decoder, range, slots_[schedule_.SlotOf(range)]);
        } catch (const std::bad_alloc&) {
            trusted = false; // the serial pass meets the shortage itself
        }
        schedule_.Finish(range, trusted);
    }
}

bool VorbisRanges::Decode(Decoder& decoder, int64 range, Slot& slot) {
    // In the host's byte order, as the kit delivers samples; ov_read rounds and clips them.
    constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0;
    OggVorbis_File* vorbis = decoder.vorbis.get();
    const int64 start = RangeStart(range);
    const int64 wanted = RangeFrames(range) + PastFrames(range);
    const size_t channels = size_t(channels_);
    slot.samples.resize(size_t(wanted) * channels);
    if (!(decoder.fresh && start == 0) && ov_pcm_seek(vorbis, start) != 0) {
        return false;
    }
    decoder.fresh = false;
    const int* order = VorbisChannelOrder(channels_);
    const vorbis_info& first = *ov_info(vorbis, 0);
    int64 got = 0;
    while (got < wanted) {
        if (schedule_.Stopping()) {
            return false;
        }
        const int64 frames = std::min<int64>(wanted - got, kReadFrames);
        int16_t* to = slot.samples.data() + size_t(got) * channels;
        if (order != nullptr) {
            decoder.reordered.resize(size_t(frames) * channels);
            to = decoder.reordered.data();
        }
        int link = 0;
        const long bytes =
            ov_read(vorbis, reinterpret_cast<char*>(to),
                    int(size_t(frames) * channels * sizeof(int16_t)), kBigEndian, 2, 1, &link);
        // A hole, an error or an early end: what the serial pass makes of it is its own.
        const vorbis_info* info = ov_info(vorbis, link);
        if (bytes <= 0 || info == nullptr || info->channels != first.channels ||
            info->rate != first.rate) {
            return false;
        }
        const int64 read = int64(size_t(bytes) / (channels * sizeof(int16_t)));
        if (order != nullptr) {
            int16_t* out = slot.samples.data() + size_t(got) * channels;
            for (size_t i = 0; i < size_t(read); ++i) {
                for (size_t channel = 0; channel < channels; ++channel) {
                    out[i * channels + channel] = to[i * channels + size_t(order[channel])];
                }
            }
        }
        got += read;
        // Where pages were lost the granules run ahead of the frames decoded.
        if (ov_pcm_tell(vorbis) != start + got) {
            return false;
        }
    }
    return true;
}

VorbisRanges::Outcome VorbisRanges::Next(Piece* piece) {
    *piece = {};
    const size_t channels = size_t(channels_);
    int64 reading = schedule_.Reading();
    if (reading < ranges_ && offset_ == RangeFrames(reading)) {
        // The range is delivered: what it decoded past its end checks the next one's start.
        const Slot& done = slots_[schedule_.SlotOf(reading)];
        const auto past = done.samples.begin() + long(size_t(offset_) * channels);
        before_.assign(past, past + long(size_t(PastFrames(reading)) * channels));
        schedule_.Advance();
        reading++;
        offset_ = 0;
    }
    const OrderedRanges::Ready ready = schedule_.Await();
    if (ready == OrderedRanges::Ready::Finished) {
        return Outcome::End;
    }
    const Slot& slot = slots_[schedule_.SlotOf(reading)];
    if (ready == OrderedRanges::Ready::Doubted ||
        (offset_ == 0 && reading > 0 &&
         !std::equal(before_.begin(), before_.end(), slot.samples.begin()))) {
        gCounts.doubted++;
        return Outcome::Doubt;
    }
    const int64 frames = std::min<int64>(RangeFrames(reading) - offset_, kReadFrames);
    piece->samples = slot.samples.data() + size_t(offset_) * channels;
    piece->frames = frames;
    offset_ += frames;
    delivered_ += frames;
    return Outcome::Piece;
}

VorbisRangeCounts VorbisRanges::Counts() {
    return gCounts.Load();
}

void VorbisRanges::SetMostThreads(int threads) {
    SetMostRangeThreads(threads);
}

} // namespace media_private
