// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleImport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>

#include <DecodeAhead.h>
#include <MediaFile.h>
#include <MediaTrack.h>
#include <Path.h>

#include "BankWriter.h"
#include "InOrder.h"

namespace {

// The stored sound is always 4 bytes a frame, whatever the source's channel count.
constexpr int64 kStoredFrameSize = 4;

// The sound buffer holds this many times the announced length, so that a decoder that
// delivers more than it announced does not run out of room at once; what lies past the
// announced length is never written.
constexpr int64 kHeadroom = 3;
// How much of a large sample buffer is brought into memory ahead of the decoder at a time.
constexpr int64 kPrefaultBytes = int64(8) << 20;

// The largest buffer worth asking for: the machine's memory. Larger claims come from headers
// that cannot be true, or from sounds no sampler could load.
int64 MemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::numeric_limits<int64>::max();
    }
    return int64(pages) * int64(pageSize);
}

// 16-bit samples in the other byte order than the bank's.
void SwapBytes(uint8* samples, int64 count) {
    for (int64 i = 0; i < count; ++i) {
        std::swap(samples[2 * i], samples[2 * i + 1]);
    }
}

// Each 16-bit sample of a mono frame becomes both halves of a stereo frame at out.
void WidenMono(uint8* out, const uint8* in, int64 frames) {
    for (int64 j = 0; j < frames; ++j) {
        std::memcpy(out + 4 * j, in + 2 * j, 2);
        std::memcpy(out + 4 * j + 2, in + 2 * j, 2);
    }
}

} // namespace

SampleImport::SampleImport() = default;

SampleImport::~SampleImport() {
    Release();
}

status_t SampleImport::AddTo(BankWriter& writer, const entry_ref& ref) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    if (writer.Torn()) {
        std::fprintf(stderr, "kadrimo: cannot add %s: the bank ends in part of a sample\n",
                     ref.name.c_str());
        return B_IO_ERROR;
    }
    // Whatever way the import ends, it keeps nothing of the file it read.
    struct Releasing {
        SampleImport* import;
        ~Releasing() { import->Release(); }
    } releasing{this};
    const auto import = [&]() -> status_t {
        try {
            return InOrder(
                [&] { return Negotiate(ref); }, [&] { return ReadAll(); },
                [&] { return writer.AppendSample(ref.name, sampleData.Data(), dataSize); });
        } catch (const std::bad_alloc&) {
            return B_NO_MEMORY;
        }
    };
    status_t result = import();
    // Short of memory, the files decoded ahead give way before the file is refused for it.
    if (result == B_NO_MEMORY && BDecodeAhead::GiveWayForMemory()) {
        Release();
        result = import();
    }
    return result;
}

std::string SampleImport::RefusalReason(status_t result, const entry_ref& ref) const {
    const BPath path(&ref);
    return DescribeRefusal(result, delivery, frameCount, path.Path() ? path.Path() : ref.name);
}

std::string SampleImport::Warning() const {
    return DescribeLosses(delivery);
}

void SampleImport::Release() {
    if (mediaFile != nullptr && mediaTrack != nullptr) {
        mediaFile->ReleaseTrack(mediaTrack);
    }
    mediaTrack = nullptr;
    mediaFile = nullptr;
    sampleData.Reset();
}
status_t SampleImport::Negotiate(const entry_ref& ref) {
    delivery = Delivery();
    mediaFile = std::make_unique<BMediaFile>(&ref);
    delivery.opened = mediaFile->InitCheck();
    mediaTrack = mediaFile->TrackAt(0);
    if (mediaTrack == nullptr) {
        return B_ERROR;
    }
    delivery.hasTrack = true;
    media_format format = RequestedFormat();
    delivery.negotiated = mediaTrack->DecodedFormat(&format);
    if (delivery.negotiated != B_OK) {
        return delivery.negotiated;
    }
    // Kept whether or not the format passes: a refusal is told from them.
    delivery.format = format.u.raw_audio;
    channelCount = delivery.format.channel_count;
    frameSize = channelCount * 2;
    frameRate = delivery.format.frame_rate;
    readBufferSize = delivery.format.buffer_size;
    return CheckDeliveredFormat(delivery.format);
}

status_t SampleImport::ReadAll() {
    int64 frame = 0;
    mediaTrack->SeekToFrame(&frame, 0);
    frameCount = mediaTrack->CountFrames();
    if (frameCount < 0) {
        return B_BAD_DATA;
    }
    if (frameCount == 0) {
        return B_LAST_BUFFER_ERROR; // no sample without sound
    }
    if (frameCount > MemoryLimit() / (kStoredFrameSize * kHeadroom)) {
        return B_NO_MEMORY;
    }
    dataSize = frameCount * int64(frameSize);
    const int64 capacity = frameCount * kStoredFrameSize * kHeadroom;

    auto readBuffer = std::unique_ptr<uint8[], void (*)(void*)>(
        static_cast<uint8*>(std::malloc(readBufferSize)), &std::free);
    // Zeroed: a decoder that delivers less than it announced leaves silence, and the pages past
    // what is written are never touched.
    const bool allocated = sampleData.Allocate(size_t(capacity));
    if (readBuffer == nullptr || !allocated) {
        return B_NO_MEMORY;
    }
    status_t end = B_OK;
    const int64 reads = FillSampleData(readBuffer.get(), capacity, &end);
    if (end == B_NO_MEMORY) {
        return B_NO_MEMORY; // what was read is not the whole sound
    }
    if (channelCount == 1) {
        channelCount = 2;
        dataSize *= 2;
        frameSize *= 2;
    }

    delivery.losses = mediaTrack->DecodeLosses();
    std::printf("Duration in microseconds : %" PRId64 " ; Count frames : %" PRId64
                " ; Real Read : %" PRId64 " , TOTALYBYTES %" PRId64 " \n",
                mediaTrack->Duration(), mediaTrack->CountFrames(), reads, dataSize);

    frame = 0;
    mediaTrack->SeekToFrame(&frame, 0);
    mediaFile->ReleaseTrack(mediaTrack);
    mediaTrack = nullptr;
    return B_OK;
}

int64 SampleImport::FillSampleData(uint8* readBuffer, int64 capacity, status_t* end) {
    const bool swapBytes = delivery.format.byte_order == B_MEDIA_BIG_ENDIAN;
    const int64 framesPerBuffer = int64(readBufferSize / frameSize);
    int64 position = 0;
    int64 reads = 0;
    int64 delivered = 0;
    int64 reached = 0; // the furthest a decoder may have written straight into sampleData
    int64 prefaulted = 0;
    const int64 announced = frameCount * kStoredFrameSize;
    media_header header;
    for (;;) {
        // Stereo goes straight into the sample wherever a whole buffer still fits: the sound is
        // written once, by the decoder, instead of once more by a copy.
        const bool direct = channelCount == 2 && capacity - position >= int64(readBufferSize);
        if (position + 2 * int64(readBufferSize) > prefaulted && prefaulted < announced) {
            // A few MiB at a time: fewer faults, and hardly more of the buffer in memory at
            // once than a page-by-page fill would have by then.
            const int64 bytes = std::min(kPrefaultBytes, announced - prefaulted);
            sampleData.Prefault(size_t(prefaulted), size_t(bytes));
            prefaulted += bytes;
        }
        uint8* const target = direct ? sampleData.Data() + position : readBuffer;
        if (*end = mediaTrack->ReadFrames(target, &delivered, &header); *end != B_OK) {
            break;
        }
        // A decoder cannot hand over more than its buffer holds.
        const int64 frames = delivered < 0 ? 0 : std::min(delivered, framesPerBuffer);
        if (swapBytes) {
            SwapBytes(target, frames * channelCount);
        }
        if (channelCount == 2) {
            const int64 bytes = std::min(frames * int64(frameSize), capacity - position);
            if (direct) {
                reached = std::max(reached, position + int64(readBufferSize));
            } else {
                std::memcpy(sampleData.Data() + position, readBuffer, size_t(bytes));
            }
            position += bytes;
        } else {
            std::printf("z= %" PRId64 "\n", delivered);
            const int64 copied = std::min(frames, (capacity - position) / kStoredFrameSize);
            WidenMono(sampleData.Data() + position, readBuffer, copied);
            position += copied * kStoredFrameSize;
        }
        reads++;
    }
    // Whatever a decoder wrote past the frames it reported is no sound: silence, as allocated.
    if (reached > position) {
        std::memset(sampleData.Data() + position, 0, size_t(reached - position));
    }
    return reads;
}
