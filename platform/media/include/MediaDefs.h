// SPDX-License-Identifier: GPL-3.0-or-later
// Formats of the media kit.
#pragma once

#include <cstddef>

#include "SupportDefs.h"

enum media_type {
    B_MEDIA_NO_TYPE = -1,
    B_MEDIA_UNKNOWN_TYPE = 0,
    B_MEDIA_RAW_AUDIO = 1,
    B_MEDIA_RAW_VIDEO = 2,
    B_MEDIA_ENCODED_AUDIO = 5,
};

constexpr uint32 B_MEDIA_BIG_ENDIAN = 1;
constexpr uint32 B_MEDIA_LITTLE_ENDIAN = 2;
constexpr uint32 B_MEDIA_HOST_ENDIAN = B_MEDIA_LITTLE_ENDIAN; // the x86 and ARM Linux hosts

// Raw audio: interleaved frames of channel_count samples of the given format.
struct media_raw_audio_format {
    enum : uint32 {
        B_AUDIO_FLOAT = 0x24, // 32-bit float in -1.0 .. 1.0
        B_AUDIO_DOUBLE = 0x28,
        B_AUDIO_INT = 0x4,    // signed 32-bit
        B_AUDIO_SHORT = 0x2,  // signed 16-bit
        B_AUDIO_UCHAR = 0x11, // unsigned 8-bit, 128 is silence
        B_AUDIO_CHAR = 0x1,   // signed 8-bit
        B_AUDIO_SIZE_MASK = 0xf,
    };

    float frame_rate = 0;     // frames per second; 0 is the wildcard
    uint32 channel_count = 0; // 0 is the wildcard
    uint32 format = 0;        // one of the codes above; 0 is the wildcard
    uint32 byte_order = 0;    // B_MEDIA_LITTLE_ENDIAN or B_MEDIA_BIG_ENDIAN; 0 is the wildcard
    size_t buffer_size = 0;   // bytes that one ReadFrames delivers at most; 0 is the wildcard

    static const media_raw_audio_format wildcard;
};

struct media_format {
    media_type type = B_MEDIA_NO_TYPE;
    union {
        media_raw_audio_format raw_audio;
    } u{};

    media_format();
    bool IsAudio() const { return type == B_MEDIA_RAW_AUDIO || type == B_MEDIA_ENCODED_AUDIO; }
};

// What decoding a track lost or doubted of its file's sound (BMediaTrack::DecodeLosses), in
// frames of the decoded format counted from the first one. All 0 for a whole file.
struct media_decode_losses {
    int64 lost_frames = 0; // failed to decode: delivered as silence in their place
    int64 first_lost_frame = -1;
    int64 doubtful_frames = 0; // decoded from data whose checksum failed: delivered as decoded
    int64 first_doubtful_frame = -1;
    int64 missing_frames = 0; // the file states them but ends before them: not delivered
};

// Filled by each read.
struct media_header {
    media_type type = B_MEDIA_NO_TYPE;
    size_t size_used = 0;     // bytes delivered
    bigtime_t start_time = 0; // of the first frame delivered, in microseconds
};
