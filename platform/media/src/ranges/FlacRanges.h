// SPDX-License-Identifier: GPL-3.0-or-later
// A long FLAC stream decoded in ranges of packets on a few threads, delivered in order as the
// one serial pass would deliver it. A FLAC frame decodes from its own bytes alone (no state
// carries from one frame to the next), so a decoder of its own for each range makes the frames
// the serial decoder makes of the same packets.
//
// The packets are read once, by the stream's own demuxer, one range after the other. Every
// range is checked as it decodes: each packet gives one frame of the length the packet states,
// without an error, in the format the stream was opened with, and the packets' timestamps run on
// without a gap within and between ranges. A range in doubt ends the ranges there: the caller
// takes its packets and every one read after them, and decodes serially from its first packet
// on, as it would have without the ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Ffmpeg.h"
#include "OrderedRanges.h"

namespace media_private {

using FlacRangeCounts = RangeCounts;

class FlacRanges {
public:
    // Reads the stream's next packet into the packet given; false at its end. Called on the
    // ranges' threads, one at a time, until the ranges stop.
    using ReadPacketFn = std::function<bool(AVPacket*)>;

    enum class Outcome {
        Frame, // the next frame
        End,   // every packet decoded
        Doubt, // a range could not be trusted: the serial pass takes over (TakeUndelivered)
    };

    // Ranges for stream, whose decoder was opened to deliver format, reading through read.
    // Null where they do not pay (a short stream, too few cores free) or cannot be had (no
    // decoder or thread to be made): the serial pass is as good then, and nothing was read.
    static std::unique_ptr<FlacRanges> Start(const AVStream& stream, AVSampleFormat format,
                                             ReadPacketFn read);
    // Stops the threads and joins them.
    ~FlacRanges();
    FlacRanges(const FlacRanges&) = delete;
    FlacRanges& operator=(const FlacRanges&) = delete;

    // The next frame into frame (unreferenced by the caller).
    Outcome Next(AVFrame* frame);
    // After Doubt: stops the threads, then moves every packet read and not yet delivered as
    // frames, in the demuxer's order, to packets. False if one of them was lost (no memory).
    bool TakeUndelivered(PacketQueue* packets);

    // Streams started and handed back since the process began (for tests).
    static FlacRangeCounts Counts();

    struct Decoder; // one thread's own decoder

private:
    // A range's packets and frames; whose it is, OrderedRanges says.
    struct Slot {
        PacketQueue packets;
        std::vector<FramePtr> frames;
        int64 firstPts = 0;
        int64 endPts = 0; // the first packet's timestamp, and the last one's plus its length
    };

    static std::unique_ptr<FlacRanges> Begin(const AVStream& stream, AVSampleFormat format,
                                             ReadPacketFn read);
    FlacRanges(const AVStream& stream, AVSampleFormat format, ReadPacketFn read, int threads);
    void Work(Decoder& decoder);
    // Claims the next range and reads its packets; the range, or OrderedRanges::kUnknown when
    // there is none. Sets *lost when a packet read could not be kept.
    int64 ClaimAndRead(bool* lost);
    bool Read(Slot& slot); // false at the end of the stream
    bool Decode(Decoder& decoder, Slot& slot);

    const AVRational timeBase_;
    const int rate_;
    const int channels_;
    const AVSampleFormat format_;
    const ReadPacketFn read_;
    const int64 rangeLength_; // of packets read into a range, in the stream's time base

    std::mutex readMutex_; // one thread reads packets at a time, range after range
    bool lost_ = false;    // a packet read could not be kept

    std::vector<Slot> slots_;

    // The caller's side, without the lock.
    size_t offset_ = 0; // frames of the range being read delivered
    int64 endPts_ = 0;  // where the range before ended

    // Last, so that its threads are joined before anything they use goes.
    OrderedRanges schedule_;
};

} // namespace media_private
