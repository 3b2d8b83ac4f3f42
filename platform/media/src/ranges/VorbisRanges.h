// SPDX-License-Identifier: GPL-3.0-or-later
// A long Vorbis stream decoded in ranges on a few threads, delivered in order as the one pass of
// ov_read would deliver it. A Vorbis packet decodes from itself and the overlap with the packet
// before, and libvorbisfile's seek is sample-exact (it primes that overlap), so a range decoded
// after a seek holds the same samples as the serial pass at those positions.
//
// That holds for a stream without gaps. Every range is checked as it decodes (no hole, no
// error, no early end, its position as the granules state it all along) and where two ranges
// meet (the one before decodes a long block past its end, which must equal the next one's
// start). A range in doubt ends the ranges there: the caller decodes serially from the frame
// where they stopped, as it would have without them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "InputFile.h"
#include "OrderedRanges.h"

namespace media_private {

using VorbisRangeCounts = RangeCounts;

class VorbisRanges {
public:
    // Delivered frames, in the kit's channel order, valid until the next call.
    struct Piece {
        const int16_t* samples = nullptr;
        int64 frames = 0;
    };
    enum class Outcome {
        Piece, // the next frames
        End,   // every frame the stream states it has
        Doubt, // a range could not be trusted: the serial pass takes over from Delivered()
    };

    // Decodes the Vorbis stream of file (reading the open descriptor, at positions of its own)
    // as ov_read's 16-bit samples in the host's byte order. Null where ranges do not pay (a
    // short stream, too few cores free) or cannot be had (its length is not the one its
    // granules state, no thread to be made): the serial pass is as good then.
    static std::unique_ptr<VorbisRanges> Start(const std::shared_ptr<const InputFile>& file);
    // Stops the threads and joins them.
    ~VorbisRanges();
    VorbisRanges(const VorbisRanges&) = delete;
    VorbisRanges& operator=(const VorbisRanges&) = delete;

    Outcome Next(Piece* piece);
    int64 Delivered() const { return delivered_; }

    // Streams started and handed back since the process began (for tests).
    static VorbisRangeCounts Counts();
    // As SetMostRangeThreads: the one allowance for ranges of every codec.
    static void SetMostThreads(int threads);

    struct Decoder; // one thread's own libvorbisfile on the file

private:
    // A range's samples; whose it is, OrderedRanges says.
    struct Slot {
        std::vector<int16_t> samples; // the range, then the frames past it
    };

    static std::unique_ptr<VorbisRanges> Begin(const std::shared_ptr<const InputFile>& file);
    VorbisRanges(int channels, int64 frames, int64 overlap, int threads);
    void Work(Decoder& decoder);
    bool Decode(Decoder& decoder, int64 range, Slot& slot);
    int64 RangeStart(int64 range) const { return range * rangeFrames_; }
    int64 RangeFrames(int64 range) const;
    int64 PastFrames(int64 range) const; // decoded past the range's end, to check the next one

    const int channels_;
    const int64 frames_;
    const int64 rangeFrames_;
    const int64 ranges_;
    const int64 overlap_;

    std::vector<Slot> slots_;

    // The caller's side, without the lock.
    int64 offset_ = 0;            // frames of the range being read delivered
    int64 delivered_ = 0;         // frames delivered in all
    std::vector<int16_t> before_; // the frames the range before decoded past its end

    // Last, so that its threads are joined before anything they use goes.
    OrderedRanges schedule_;
};

} // namespace media_private
