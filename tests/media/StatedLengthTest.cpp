// SPDX-License-Identifier: GPL-3.0-or-later
// Short files whose container states what of the decoded sound is not sound: the pre-skip and
// end padding of Opus in Matroska and WebM when the whole file is one packet, and the fill of
// the last ADPCM block in WAV that the fact chunk leaves out. Each stores the source's length,
// and the sound of the same packets in a container that FFmpeg trims right (Ogg Opus), or
// FFmpeg's decode of the blocks cut at that length.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Command = std::vector<std::string>;

struct StatedCase {
    const char* name;
    int sourceRate;
    int sourceFrames;
    // "{src}" is the source, "{out}" the file; "{same}" a file of the same sound whose decode
    // the kit's must equal, made first.
    std::vector<Command> make;
    int64_t storedFrames; // at 44,100 Hz
    bool sameIsRaw;       // "{same}" is raw 16-bit stereo at 44,100 Hz cut to storedFrames
};

const StatedCase kCases[] = {
    {"opus_webm_one_packet",
     48000,
     100,
     {{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{src}", "-c:a", "libopus", "{same}"},
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{same}", "-c", "copy", "{out}"}},
     92, // 100 frames at 48,000 Hz
     false},
    {"opus_matroska_two_packets",
     48000,
     1000,
     {{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{src}", "-c:a", "libopus", "{same}"},
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{same}", "-c", "copy", "{out}"}},
     919,
     false},
    {"adpcm_ms_sox",
     44100,
     1000,
     {{"sox", "{src}", "-e", "ms-adpcm", "{out}"},
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{out}", "-f", "s16le", "{same}"}},
     1000,
     true},
    {"adpcm_ima_sox",
     44100,
     1001,
     {{"sox", "{src}", "-e", "ima-adpcm", "{out}"},
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{out}", "-f", "s16le", "{same}"}},
     1001,
     true},
};

class StatedLength : public testing::TestWithParam<StatedCase> {};

std::string Extension(const StatedCase& test) {
    const std::string name = test.name;
    if (name.starts_with("opus_webm")) {
        return ".webm";
    }
    return name.starts_with("opus_matroska") ? ".mka" : ".wav";
}

TEST_P(StatedLength, IsTheSourcesLength) {
    const StatedCase& test = GetParam();
    const fs::path folder = media_testing::SharedFolder() / test.name;
    fs::create_directories(folder);
    const fs::path source = folder / "source.wav";
    const fs::path out = folder / ("file" + Extension(test));
    const fs::path same = folder / (test.sameIsRaw ? "same.raw" : "same.opus");
    ASSERT_EQ(
        audio_fixtures::RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "sine=frequency=997:sample_rate=" + std::to_string(test.sourceRate), "-af",
             "atrim=end_sample=" + std::to_string(test.sourceFrames), "-ac", "2", source.string()}),
        0);
    for (Command command : test.make) {
        for (std::string& word : command) {
            word = word == "{src}"    ? source.string()
                   : word == "{out}"  ? out.string()
                   : word == "{same}" ? same.string()
                                      : word;
        }
        ASSERT_EQ(audio_fixtures::RunProgram(command), 0);
    }

    const media_testing::Decoded decoded = media_testing::DecodeFile(out);
    ASSERT_EQ(decoded.formatStatus, B_OK);
    EXPECT_EQ(decoded.announced, test.storedFrames);
    EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), test.storedFrames);
    std::vector<uint8_t> expected;
    if (test.sameIsRaw) {
        ASSERT_EQ(audio_fixtures::RunProgram({"cat", same.string()}, &expected), 0);
        ASSERT_GT(expected.size(), size_t(test.storedFrames) * 4);
        expected.resize(size_t(test.storedFrames) * 4);
    } else {
        expected = media_testing::DecodeFile(same).pass.bytes;
    }
    EXPECT_TRUE(decoded.pass.bytes == expected) << "the sound differs";
}

INSTANTIATE_TEST_SUITE_P(Files, StatedLength, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StatedCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
