// SPDX-License-Identifier: GPL-3.0-or-later
// The byte layout of a bank file, as a reader sees it: records laid end to end, every number a
// 64-bit signed little-endian integer. A fixed record is a tag and a value (16 bytes); a
// variable record is a tag, a length N and N payload bytes.
#pragma once

#include <array>
#include <cstdint>

namespace bank {

constexpr std::int64_t kHeaderTag = 800;
constexpr std::int64_t kSampleBeginTag = 400;
constexpr std::int64_t kSampleNameTag = 802;
constexpr std::int64_t kSampleDataTag = 804;
constexpr std::int64_t kSampleEndTag = 401;
constexpr std::int64_t kBankEndTag = 402;

constexpr std::uint64_t kFieldBytes = 8;
constexpr std::uint64_t kRecordHeadBytes = 16; // tag and value, or tag and length

// The header record in full: tag 800, length 10, "QORBANK01" and a zero byte.
constexpr std::uint64_t kHeaderBytes = 26;
constexpr std::array<std::uint8_t, kHeaderBytes> kHeader = {
    0x20, 0x03, 0,   0,   0,   0,   0,   0,            // 800
    10,   0,    0,   0,   0,   0,   0,   0,            // length 10
    'Q',  'O',  'R', 'B', 'A', 'N', 'K', '0', '1', 0}; // payload

// Stored sound: interleaved 16-bit stereo frames at 44,100 frames per second.
constexpr std::uint64_t kFrameBytes = 4;
constexpr std::uint32_t kFrameRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;

constexpr const char* kFileType = "audio/QOR-Bank";

// A fixed record as bytes, e.g. the end record.
constexpr std::array<std::uint8_t, kRecordHeadBytes> FixedRecord(std::int64_t tag,
                                                                 std::int64_t value) {
    std::array<std::uint8_t, kRecordHeadBytes> bytes{};
    for (unsigned i = 0; i < kFieldBytes; ++i) {
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(tag) >> (8 * i));
        bytes[kFieldBytes + i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    return bytes;
}

} // namespace bank
