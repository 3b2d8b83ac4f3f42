// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavFile.h"

#include <cstring>

#include "BankFormat.h"

namespace qorbank {

namespace {

// Puts header fields down at a running offset, low byte first whatever the byte order of the
// machine. It does not check the offset: the fields WavHeader writes must add up to exactly
// kWavHeaderBytes.
class Writer {
public:
    explicit Writer(std::array<std::uint8_t, kWavHeaderBytes>& bytes) : bytes_(bytes) {}
    void Tag(const char (&tag)[5]) {
        // A four-letter literal has five chars with its closing zero, which is not copied.
        std::memcpy(bytes_.data() + at_, tag, 4);
        at_ += 4;
    }
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_[at_++] = std::uint8_t(value >> (8 * i));
        }
    }
    void U16(std::uint16_t value) {
        bytes_[at_++] = std::uint8_t(value);
        bytes_[at_++] = std::uint8_t(value >> 8);
    }

private:
    std::array<std::uint8_t, kWavHeaderBytes>& bytes_;
    std::size_t at_ = 0;
};

} // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t soundBytes) {
    constexpr std::uint16_t kPcm = 1;
    constexpr std::uint16_t kBlockAlign = bank::kChannels * bank::kBitsPerSample / 8;
    std::array<std::uint8_t, kWavHeaderBytes> bytes{};
    Writer out(bytes);
    out.Tag("RIFF");
    // This size counts only what follows it, so the 8 bytes of tag and size are left out: 1,000
    // sound bytes give 36 + 1,000 = 1,036.
    out.U32(std::uint32_t(kWavHeaderBytes - 8) + soundBytes);
    out.Tag("WAVE");
    out.Tag("fmt ");
    out.U32(16);
    out.U16(kPcm);
    out.U16(bank::kChannels);
    out.U32(bank::kFrameRate);
    // Bytes per second: 44,100 frames of 4 bytes make 176,400.
    out.U32(bank::kFrameRate * kBlockAlign);
    out.U16(kBlockAlign);
    out.U16(bank::kBitsPerSample);
    out.Tag("data");
    out.U32(soundBytes);
    return bytes;
}

} // namespace qorbank
