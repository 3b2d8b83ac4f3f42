// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build on files that do not hold the sound they are taken for: one of no frame of
// sound is refused, the same way whatever its container; one damaged or cut short is added with
// what it holds, and a warning line that names it and says where and how much it lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace qorbank_testing;
using testing_support::TempDir;

Result Qorbank(const std::vector<std::string>& args) {
    return RunProcess(QORBANK_PROGRAM, args, {});
}

// Every container that can hold no frame: ffmpeg writes each with its headers and no sound.
// (An MP3 of no frame is only its Info frame, which FFmpeg does not take for an MP3: it is
// refused as no audio file.)
TEST(SoundLoss, AFileOfNoFrameIsRefusedWithOneReasonWhateverItsContainer) {
    struct Empty {
        const char* file;
        const char* codec;
        int rate;
    };
    const Empty empties[] = {
        {"empty.wav", "pcm_s16le", 44100}, {"empty.aiff", "pcm_s16be", 44100},
        {"empty.caf", "pcm_s16le", 44100}, {"empty.flac", "flac", 44100},
        {"flac.mka", "flac", 44100},       {"empty.ogg", "libvorbis", 44100},
        {"empty.opus", "libopus", 48000},  {"opus.webm", "libopus", 48000},
        {"aac.m4a", "aac", 44100},
    };
    TempDir dir;
    std::vector<std::string> args = {"build", (dir / "bank").string()};
    for (const Empty& empty : empties) {
        const fs::path path = dir / empty.file;
        ASSERT_EQ(
            audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                        "-i", "anullsrc=cl=stereo:r=" + std::to_string(empty.rate),
                                        "-t", "0", "-c:a", empty.codec, path.string()}),
            0)
            << empty.file;
        args.push_back(path.string());
    }
    const Result build = Qorbank(args);
    EXPECT_EQ(build.status, 1) << build.err;
    for (const Empty& empty : empties) {
        EXPECT_NE(build.err.find("refused " + (dir / empty.file).string() +
                                 ": it holds no frame of sound\n"),
                  std::string::npos)
            << build.err;
    }
    EXPECT_NE(build.err.find("0 of 9 files added, 9 refused"), std::string::npos) << build.err;
}

// A little-endian WAV header of 16-bit stereo at 44,100 Hz whose data chunk states frames.
std::vector<uint8_t> WavHeader(uint32_t frames) {
    const uint32_t bytes = frames * 4;
    const uint32_t fields[] = {0x46464952, 36 + bytes, 0x45564157, 0x20746d66, 16};
    std::vector<uint8_t> header(sizeof fields);
    std::memcpy(header.data(), fields, sizeof fields);
    const uint16_t format[] = {1, 2};
    const uint32_t rates[] = {44100, 44100 * 4};
    const uint16_t block[] = {4, 16};
    const uint32_t data[] = {0x61746164, bytes};
    for (const auto& [from, size] : {std::pair<const void*, size_t>{format, sizeof format},
                                     {rates, sizeof rates},
                                     {block, sizeof block},
                                     {data, sizeof data}}) {
        const auto* at = static_cast<const uint8_t*>(from);
        header.insert(header.end(), at, at + size);
    }
    return header;
}

TEST(SoundLoss, ADamagedOrCutFileIsAddedWithAWarning) {
    TempDir dir;
    const fs::path source = dir / "sweep.wav";
    ASSERT_EQ(audio_fixtures::RunProgram({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                          source.string(), "synth", "6", "sine", "200-4000", "vol",
                                          "0.5"}),
              0);
    const fs::path flac = dir / "damaged.flac";
    ASSERT_EQ(
        audio_fixtures::RunProgram({"flac", "-s", "-f", "-o", flac.string(), source.string()}), 0);
    std::vector<uint8_t> bytes = testing_support::ReadBytes(flac);
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8; ++i) {
        bytes[i] ^= 0xff;
    }
    testing_support::WriteBytes(flac, bytes);
    // Stated 20 seconds, holding 3.
    const fs::path cut = dir / "cut.wav";
    std::vector<uint8_t> wav = WavHeader(20 * 44100);
    wav.resize(wav.size() + 3 * 44100 * 4, 0x11);
    testing_support::WriteBytes(cut, wav);

    const Result build =
        Qorbank({"build", (dir / "bank").string(), flac.string(), cut.string(), source.string()});
    EXPECT_EQ(build.status, 0) << "added, if not whole: " << build.err;
    // The frame lost lies in the middle; where exactly is the encoder's business.
    const std::string damaged = "added " + flac.string() + "\nwarning: " + flac.string() +
                                ": damaged: 0.093 s of its sound did not decode (from 0:0";
    const size_t at = build.err.find(damaged);
    ASSERT_NE(at, std::string::npos) << build.err;
    const std::string end = ") and is silence in its place\n";
    EXPECT_EQ(build.err.substr(at + damaged.size() + 5, end.size()), end) << build.err;
    EXPECT_NE(build.err.find("added " + cut.string() + "\nwarning: " + cut.string() +
                             ": cut short: 0:17.000 of the sound its header states is missing; "
                             "what is there was added\n"),
              std::string::npos)
        << build.err;
    EXPECT_NE(build.err.find("added " + source.string() + "\n"), std::string::npos) << build.err;
    EXPECT_EQ(build.err.find("warning: " + source.string()), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("3 of 3 files added\n"), std::string::npos) << build.err;
}

} // namespace
