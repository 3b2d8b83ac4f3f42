// SPDX-License-Identifier: GPL-3.0-or-later
// The sample import on real files of every common kind, decoded by FFmpeg: what each one
// yields in the bank, against the source and an independent decode by the ffmpeg program.
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

#include <AudioFixtures.h>

#include "AppHarness.h"
#include "BankParse.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using audio_fixtures::Kind;
using testing_support::CaptureFd;
using testing_support::ReadBytes;
using testing_support::TempDir;

enum class Expect {
    Exact,       // the source's 16-bit frames, byte for byte
    Independent, // as long as ffmpeg's own decode
    Reference,   // the reference Vorbis decoder's 16-bit samples (oggdec), byte for byte
    Source,      // as long as the source: the file states the encoder's padding, ffmpeg keeps it
    Refused,
};

struct FixtureCase {
    Kind kind;
    status_t result;
    Expect expect;
};

struct Outcome {
    status_t result = B_ERROR;
    std::optional<ParsedBank> bank;
    std::string trace;
};

Outcome Import(const audio_fixtures::Fixture& fixture, const TempDir& dir) {
    Outcome outcome;
    CaptureFd out(1);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        entry_ref ref;
        get_ref_for_path(fixture.path.c_str(), &ref);
        WithWindowLocked(app, [&](MainWindow& window) { outcome.result = window.AddSample(ref); });
        CloseWindow(app);
    });
    outcome.trace = out.Stop();
    outcome.bank = ParseBank(ReadBytes(dir / "bank"));
    return outcome;
}

// oggdec's raw output, as stereo: the reference Vorbis decoder's signed 16-bit little-endian
// samples, a mono file's each twice.
std::vector<uint8_t> DecodeWithOggdec(const std::filesystem::path& path, int channels) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(audio_fixtures::RunProgram({"oggdec", "-Q", "-b", "16", "-e", "0", "-s", "1", "-R",
                                          "-o", "-", path.string()},
                                         &bytes),
              0);
    if (channels != 1) {
        return bytes;
    }
    std::vector<uint8_t> stereo;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        stereo.insert(stereo.end(), {bytes[i], bytes[i + 1], bytes[i], bytes[i + 1]});
    }
    return stereo;
}

class RealFile : public testing::TestWithParam<FixtureCase> {};

TEST_P(RealFile, ResultAndStoredSound) {
    const FixtureCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    const auto fixture = audio_fixtures::Make(c.kind, dir / "in");
    const Outcome outcome = Import(fixture, dir);
    EXPECT_EQ(outcome.result, c.result) << status_text(outcome.result);
    ASSERT_TRUE(outcome.bank);
    EXPECT_TRUE(outcome.bank->complete);
    if (c.expect == Expect::Refused) {
        EXPECT_TRUE(outcome.bank->samples.empty());
        return;
    }
    ASSERT_EQ(outcome.bank->samples.size(), 1u);
    const ParsedSample& sample = outcome.bank->samples[0];
    EXPECT_EQ(sample.name, fixture.path.filename().string()) << "the leaf name, no folder";
    EXPECT_EQ(sample.sound.size() % 4, 0u);

    // The announced length is what the summary line reports and what the sound holds.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(outcome.trace, match,
                                  std::regex("Count frames : (\\d+) ; Real Read : (\\d+)")));
    const int64_t announced = std::stoll(match[1]);
    EXPECT_EQ(int64_t(sample.sound.size()), 4 * announced);

    if (c.expect == Expect::Exact) {
        auto source = audio_fixtures::SignalBytes16(fixture.frames, fixture.channels, 44100);
        if (fixture.channels == 1) {
            std::vector<uint8_t> stereo;
            for (size_t i = 0; i + 1 < source.size(); i += 2) {
                stereo.insert(stereo.end(), {source[i], source[i + 1], source[i], source[i + 1]});
            }
            source = stereo;
        }
        EXPECT_EQ(sample.sound, source);
    } else if (c.expect == Expect::Reference) {
        EXPECT_EQ(sample.sound, DecodeWithOggdec(fixture.path, fixture.channels));
    } else if (c.expect == Expect::Source) {
        EXPECT_EQ(int64_t(sample.sound.size()), 4 * fixture.frames);
        EXPECT_GT(audio_fixtures::DecodeWithFfmpeg(fixture.path, 2).size(), sample.sound.size());
    } else {
        const auto reference = audio_fixtures::DecodeWithFfmpeg(fixture.path, 2);
        EXPECT_EQ(sample.sound.size(), reference.size())
            << "announced " << announced << ", ffmpeg decodes " << reference.size() / 4;
    }
    if (fixture.channels == 1) {
        const std::regex zLine("z= \\d+\n");
        const auto reads =
            std::distance(std::sregex_iterator(outcome.trace.begin(), outcome.trace.end(), zLine),
                          std::sregex_iterator());
        EXPECT_EQ(reads, std::stoll(match[2])) << "one z= line per read";
        for (size_t f = 0; f + 3 < sample.sound.size(); f += 4) {
            ASSERT_TRUE(sample.sound[f] == sample.sound[f + 2] &&
                        sample.sound[f + 1] == sample.sound[f + 3])
                << "frame " << f / 4 << " of a mono source has unequal halves";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealFile,
    testing::Values(FixtureCase{Kind::Stereo16, B_OK, Expect::Exact},
                    FixtureCase{Kind::Mono16, B_OK, Expect::Exact},
                    FixtureCase{Kind::Flac, B_OK, Expect::Exact},
                    FixtureCase{Kind::Mp3Gapless, B_OK, Expect::Independent},
                    FixtureCase{Kind::Mp3Plain, B_OK, Expect::Independent},
                    FixtureCase{Kind::Vorbis, B_OK, Expect::Reference},
                    FixtureCase{Kind::Opus, B_OK, Expect::Independent},
                    FixtureCase{Kind::AacM4a, B_OK, Expect::Source},
                    FixtureCase{Kind::Rate48000, B_OK, Expect::Independent},
                    FixtureCase{Kind::Rate22050, B_OK, Expect::Independent},
                    FixtureCase{Kind::Int24, B_OK, Expect::Independent},
                    FixtureCase{Kind::Float32, B_OK, Expect::Independent},
                    FixtureCase{Kind::Empty, B_LAST_BUFFER_ERROR, Expect::Refused},
                    FixtureCase{Kind::OneFrame, B_OK, Expect::Exact},
                    FixtureCase{Kind::ClaimsHugeLength, B_OK, Expect::Exact},
                    FixtureCase{Kind::ThreeChannels, B_MEDIA_BAD_FORMAT, Expect::Refused},
                    FixtureCase{Kind::HugeRate, B_MEDIA_BAD_FORMAT, Expect::Refused},
                    FixtureCase{Kind::ManyChannels, B_MEDIA_BAD_FORMAT, Expect::Refused},
                    // FFmpeg will not open a stream of 0 Hz at all: no track.
                    FixtureCase{Kind::ZeroRate, B_ERROR, Expect::Refused},
                    FixtureCase{Kind::NotMedia, B_ERROR, Expect::Refused}),
    [](const testing::TestParamInfo<FixtureCase>& row) {
        return audio_fixtures::Name(row.param.kind);
    });

// The theme's 44,100 Hz mono Vorbis sound (Debian: sound-theme-freedesktop): the reference
// decoder's samples in both channels.
TEST(RealFileVorbis, MonoStoresTheReferenceSamplesTwice) {
    const std::filesystem::path path = "/usr/share/sounds/freedesktop/stereo/suspend-error.oga";
    ASSERT_TRUE(std::filesystem::exists(path)) << "sound-theme-freedesktop is not installed";
    TempDir dir;
    audio_fixtures::Fixture fixture;
    fixture.path = path;
    const Outcome outcome = Import(fixture, dir);
    EXPECT_EQ(outcome.result, B_OK);
    ASSERT_TRUE(outcome.bank);
    ASSERT_EQ(outcome.bank->samples.size(), 1u);
    const std::vector<uint8_t> reference = DecodeWithOggdec(path, 1);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(outcome.bank->samples[0].sound, reference);
}

// A file cut short: what its frames hold is stored, and nothing of the last frame, cut in the
// middle; the header's claim of the whole file is not believed.
TEST(RealFileTruncated, StoresWhatItHolds) {
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    const auto fixture = audio_fixtures::Make(Kind::TruncatedFlac, dir / "in");
    const Outcome outcome = Import(fixture, dir);
    EXPECT_EQ(outcome.result, B_OK);
    ASSERT_TRUE(outcome.bank);
    ASSERT_EQ(outcome.bank->samples.size(), 1u);
    const auto& sound = outcome.bank->samples[0].sound;
    EXPECT_LT(int64_t(sound.size()), 4 * fixture.frames);
    const auto decodable = audio_fixtures::DecodeWithFfmpeg(fixture.path, 2);
    ASSERT_FALSE(decodable.empty());
    EXPECT_EQ(sound, decodable);
}

// Paths that are not regular files are refused before anything opens them, so nothing blocks.
TEST(RealFileKinds, NotRegularFilesAreRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    mkfifo((dir / "fifo").c_str(), 0600);
    std::filesystem::create_symlink("/dev/zero", dir / "device");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        for (const char* name : {"folder", "fifo", "device", "dangling"}) {
            entry_ref ref;
            get_ref_for_path((dir / name).c_str(), &ref);
            WithWindowLocked(app, [&](MainWindow& window) {
                EXPECT_EQ(window.AddSample(ref), B_ERROR) << name;
            });
        }
        CloseWindow(app);
    });
    EXPECT_EQ(ReadBytes(dir / "bank").size(), 42u);
}

} // namespace
