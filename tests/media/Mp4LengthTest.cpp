// SPDX-License-Identifier: GPL-3.0-or-later
// The length an MP4 states, at its edges: where the media ends against its edit's end, and a
// stated padding against the last two packets it must end inside.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "InputFile.h"
#include "MediaTestSupport.h"
#include "Mp4Length.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using audio_fixtures::Kind;
using media_testing::DecodeFile;
using media_testing::SharedFixture;
using media_testing::SharedFolder;

void PutBig32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        (*bytes)[at + i] = uint8_t(value >> (24 - 8 * i));
    }
}

uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
}

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> box(8);
    PutBig32(&box, 0, uint32_t(8 + body.size()));
    std::copy(type, type + 4, box.begin() + 4);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// A version 0 body of zeros, with 32-bit values put at the given offsets.
std::vector<uint8_t> Body(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> values) {
    std::vector<uint8_t> body(size);
    for (const auto& [at, value] : values) {
        PutBig32(&body, at, value);
    }
    return body;
}

struct Movie {
    uint32_t movieScale = 600; // QuickTime's, coarser than the media's
    uint32_t mediaScale = 44100;
    uint32_t mediaDuration = 0;
    std::optional<std::pair<uint32_t, uint32_t>> edit; // its duration (movie), start (media)
};

// The boxes StatedMp4Length reads, of one track with ID 1, as a file.
fs::path WriteMovie(const std::string& name, const Movie& movie) {
    std::vector<uint8_t> trak = Box("tkhd", Body(84, {{12, 1}}));
    if (movie.edit) {
        const std::vector<uint8_t> elst = Box(
            "elst",
            Body(20, {{4, 1}, {8, movie.edit->first}, {12, movie.edit->second}, {16, 0x10000}}));
        trak = Join({trak, Box("edts", elst)});
    }
    const std::vector<uint8_t> mdhd =
        Box("mdhd", Body(24, {{12, movie.mediaScale}, {16, movie.mediaDuration}}));
    trak = Join({trak, Box("mdia", mdhd)});
    const std::vector<uint8_t> mvhd = Box("mvhd", Body(100, {{12, movie.movieScale}}));
    const fs::path path = SharedFolder() / (name + ".mp4");
    testing_support::WriteBytes(
        path, Join({Box("ftyp", Body(8, {})), Box("moov", Join({mvhd, Box("trak", trak)}))}));
    return path;
}

std::optional<int64> StatedLength(const fs::path& path) {
    std::shared_ptr<const media_private::InputFile> file;
    if (media_private::InputFile::Open(path.string(), &file) != B_OK) {
        ADD_FAILURE() << "cannot open " << path;
        return std::nullopt;
    }
    const std::optional<media_private::Mp4Length> length = media_private::StatedMp4Length(*file, 1);
    if (length) {
        EXPECT_EQ(length->timeScale, 44100);
        return length->frames;
    }
    return std::nullopt;
}

// An edit of 600 ticks at 600 a second names 44,100 media frames, and the tick after it ends at
// 44,173.5: a media that ends by then ends there by rounding, and keeps its length; one that
// reaches past it is cut where the edit ends.
TEST(Mp4Length, TheMediaIsCutOnlyPastTheEditsLastTick) {
    constexpr uint32_t kPriming = 2112;
    struct Case {
        const char* what;
        uint32_t mediaFrames; // after the priming
        uint32_t editTicks;
        std::optional<int64> stated;
    };
    const Case cases[] = {
        {"ends exactly at the edit's end", 44100, 600, 44100},
        {"ends short of the edit's end", 40000, 600, 40000},
        {"ends inside the tick after the edit", 44173, 600, 44173},
        {"ends at the end of that tick", 44174, 600, 44100},
        {"ends far past the edit", 50000, 600, 44100},
        {"an edit of half a frame's end: ends at it", 44174, 601, 44174},
        {"an edit of half a frame's end: past its tick", 44247, 601, 44174},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie movie;
        movie.mediaDuration = kPriming + c.mediaFrames;
        movie.edit = {{c.editTicks, kPriming}};
        EXPECT_EQ(StatedLength(WriteMovie("edit", movie)), c.stated);
    }
    Movie unedited;
    unedited.mediaDuration = 50000;
    EXPECT_EQ(StatedLength(WriteMovie("unedited", unedited)), 50000);
    Movie startsPastItsMedia;
    startsPastItsMedia.mediaDuration = 1000;
    startsPastItsMedia.edit = {{600, 1000}};
    EXPECT_EQ(StatedLength(WriteMovie("past", startsPastItsMedia)), std::nullopt);
}

// The AAC fixture with its media duration set so that the padding it states (what the packets
// give beyond the stated length) is the given number of frames, and its edit reaching past it.
fs::path WithStatedPadding(int64_t padding, int64_t packetFrames) {
    const fs::path original = SharedFixture(Kind::AacM4a).path;
    std::vector<uint8_t> bytes = testing_support::ReadBytes(original);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t mdhd = text.find("mdhd");
    const size_t elst = text.find("elst");
    if (mdhd == std::string_view::npos || elst == std::string_view::npos || bytes[mdhd + 4] != 0 ||
        bytes[elst + 4] != 0) {
        ADD_FAILURE() << "the fixture's mdhd and elst are not of version 0";
        return original;
    }
    const uint32_t priming = Big32(bytes, elst + 16); // the one edit's media time
    PutBig32(&bytes, mdhd + 20, uint32_t(priming + packetFrames - padding));
    // An edit that ends far later cuts nothing: what is stated is the media's duration alone.
    PutBig32(&bytes, elst + 12, 0x7fffffff);
    const fs::path path = SharedFolder() / ("padding-" + std::to_string(padding) + ".m4a");
    testing_support::WriteBytes(path, bytes);
    return path;
}

// A stated padding is trusted only where it ends inside the last two packets (AAC packets of
// 1,024 frames each): as long as both together, it is not the encoder's, and nothing is cut.
TEST(Mp4Length, PaddingIsCutOnlyInsideTheLastTwoPackets) {
    const int64_t packetFrames =
        audio_fixtures::FramesDecodedByFfmpeg(SharedFixture(Kind::AacM4a).path, 2);
    struct Case {
        int64_t padding;
        int64_t announced;
    };
    const Case cases[] = {
        {1, packetFrames - 1}, {1024, packetFrames - 1024}, {2047, packetFrames - 2047},
        {2048, packetFrames},  {3000, packetFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        const media_testing::Decoded decoded =
            DecodeFile(WithStatedPadding(c.padding, packetFrames));
        ASSERT_EQ(decoded.formatStatus, B_OK);
        EXPECT_EQ(decoded.announced, c.announced);
        EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);
        EXPECT_EQ(decoded.corrections.padded + decoded.corrections.dropped, 0);
    }
}

} // namespace
