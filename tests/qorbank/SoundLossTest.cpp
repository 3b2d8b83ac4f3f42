// SPDX-License-Identifier: GPL-3.0-or-later
// qorbank build on files that do not hold the sound they are taken for: one of no frame of
// sound is refused, the same way whatever its container.
#include <gtest/gtest.h>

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

} // namespace
