// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankParse.h"

#include <cstring>

namespace app_testing {

namespace {

// Walks a bank's bytes from front to back through a cursor whose reads either yield a value or
// fail, and collects the samples on the way. ParseBank takes the header, then for each sample the
// records 400, 802 (name), 804 (sound) and 401, until record 402 or the last byte. A failed read
// may already have moved the cursor, so every failure ends the parse. The cursor refers to the
// caller's bytes, which must outlive it.
class Cursor {
public:
    explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return offset_ == bytes_.size(); }
    std::size_t Left() const { return bytes_.size() - offset_; }

    std::optional<std::int64_t> Int64() {
        if (Left() < 8) {
            return std::nullopt;
        }
        std::uint64_t bits = 0;
        // Little-endian: the highest byte goes in first, so 90 01 followed by six zero bytes gives
        // 0x190, which is 400.
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | bytes_[offset_ + std::size_t(i)];
        }
        offset_ += 8;
        return static_cast<std::int64_t>(bits);
    }

    bool Fixed(std::int64_t tag) {
        auto t = Int64();
        auto v = Int64();
        return t && v && *t == tag && *v == 0;
    }

    std::optional<std::vector<std::uint8_t>> Var(std::int64_t tag) {
        auto t = Int64();
        auto length = Int64();
        // The length is compared with the bytes left instead of being added to the offset, so a
        // huge value cannot overflow. Zero is accepted and gives an empty payload.
        if (!t || !length || *t != tag || *length < 0 || std::uint64_t(*length) > Left()) {
            return std::nullopt;
        }
        auto begin = bytes_.begin() + std::ptrdiff_t(offset_);
        std::vector<std::uint8_t> payload(begin, begin + std::ptrdiff_t(*length));
        offset_ += std::size_t(*length);
        return payload;
    }

    std::optional<std::int64_t> PeekTag() const {
        // Reading from a copy leaves this cursor's offset where it was.
        Cursor copy = *this;
        return copy.Int64();
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t offset_ = 0;
};

} // namespace

std::optional<ParsedBank> ParseBank(const std::vector<std::uint8_t>& bytes) {
    Cursor cursor(bytes);
    auto header = cursor.Var(800);
    // Ten bytes are compared: nine characters and the literal's terminating zero.
    if (!header || header->size() != 10 || std::memcmp(header->data(), "QORBANK01", 10) != 0) {
        return std::nullopt;
    }
    ParsedBank bank;
    while (!cursor.AtEnd()) {
        auto tag = cursor.PeekTag();
        if (!tag) {
            return std::nullopt;
        }
        if (*tag == 402) {
            if (!cursor.Fixed(402)) {
                return std::nullopt;
            }
            bank.complete = true;
            bank.trailing = cursor.Left();
            return bank;
        }
        if (!cursor.Fixed(400)) {
            return std::nullopt;
        }
        auto name = cursor.Var(802);
        auto sound = name ? cursor.Var(804) : std::nullopt;
        if (!sound || !cursor.Fixed(401)) {
            return std::nullopt;
        }
        bank.samples.push_back({std::string(name->begin(), name->end()), std::move(*sound)});
    }
    // Running out of bytes between samples is not a failure: a lone 26-byte header gives a bank
    // with no samples and complete still false.
    return bank;
}

} // namespace app_testing
