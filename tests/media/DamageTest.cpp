// SPDX-License-Identifier: GPL-3.0-or-later
// Files damaged in the middle or cut short, made by the codecs' own tools from a sweep that no
// two moments of are alike (made by sox without dither, so the same on every run). What did not
// decode is silence in its place and everything after it keeps its time: the tail equals the whole
// file's decode and, where the reference decoder keeps time too (flac -d -F), the reference's. A
// FLAC frame whose checksum fails is kept as decoded. The track tells each loss: where, and how
// much (DecodeLosses).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Command = std::vector<std::string>;

enum class Damage {
    Bytes,   // 8 bytes inverted in the middle of the file
    OneByte, // one byte changed inside a frame's samples, where FFmpeg decodes without an error
    Page,    // 20 bytes inverted inside the first Ogg page after the middle
};

struct DamageCase {
    const char* name;
    int seconds;
    Command encode; // "{src}" the sweep, "{out}" the file
    const char* extension;
    Damage damage;
    bool doubtful;     // the damage is a checksum that fails, not sound lost
    Command reference; // decodes "{in}" to the WAV "{ref}"; empty: none keeps time
    int64_t settle;    // frames after the loss before the tail equals the whole decode
    int tolerance;     // of the tail against the whole decode, in steps; resampled if not 0
};

const DamageCase kCases[] = {
    {"flac_frame",
     6,
     {"flac", "-s", "-f", "-o", "{out}", "{src}"},
     ".flac",
     Damage::Bytes,
     false,
     {"flac", "-s", "-d", "-F", "-f", "-o", "{ref}", "{in}"},
     0,
     0},
    // Long enough to be decoded in ranges: the range that meets the damage goes serial.
    {"flac_frame_in_ranges",
     14,
     {"flac", "-s", "-f", "-o", "{out}", "{src}"},
     ".flac",
     Damage::Bytes,
     false,
     {"flac", "-s", "-d", "-F", "-f", "-o", "{ref}", "{in}"},
     0,
     0},
    {"flac_checksum",
     6,
     {"flac", "-s", "-f", "-o", "{out}", "{src}"},
     ".flac",
     Damage::OneByte,
     true,
     {},
     0,
     0},
    {"flac_checksum_in_ranges",
     14,
     {"flac", "-s", "-f", "-o", "{out}", "{src}"},
     ".flac",
     Damage::OneByte,
     true,
     {},
     0,
     0},
    // The first block after the lost page has no block before it to overlap.
    {"vorbis_page",
     6,
     {"oggenc", "-Q", "-o", "{out}", "{src}"},
     ".ogg",
     Damage::Page,
     false,
     {},
     2048,
     0},
    {"vorbis_page_in_ranges",
     14,
     {"oggenc", "-Q", "-o", "{out}", "{src}"},
     ".ogg",
     Damage::Page,
     false,
     {},
     2048,
     0},
    // Opus carries its prediction from packet to packet: after the loss it comes back close
    // to the whole decode, not onto it (within 64 steps; the sweep a frame early or late would
    // be thousands of steps off), and the resampler's filter goes on from silence.
    {"opus_page",
     6,
     {"opusenc", "--quiet", "{src}", "{out}"},
     ".opus",
     Damage::Page,
     false,
     {},
     44100 / 5,
     64},
};

std::string Fill(const std::string& word, const std::vector<std::pair<std::string, fs::path>>& to) {
    for (const auto& [name, path] : to) {
        if (word == name) {
            return path.string();
        }
    }
    return word;
}

int RunFilled(const Command& command, const std::vector<std::pair<std::string, fs::path>>& names) {
    Command filled;
    for (const std::string& word : command) {
        filled.push_back(Fill(word, names));
    }
    return audio_fixtures::RunProgram(filled);
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void Spoil(std::vector<uint8_t>& bytes, Damage damage, size_t at) {
    switch (damage) {
    case Damage::Bytes:
        for (size_t i = at; i < at + 8; ++i) {
            bytes[i] ^= 0xff;
        }
        break;
    case Damage::OneByte:
        bytes[at] ^= 0x5a;
        break;
    case Damage::Page: {
        const std::string capture = "OggS";
        at = size_t(std::search(bytes.begin() + ptrdiff_t(at), bytes.end(), capture.begin(),
                                capture.end()) -
                    bytes.begin());
        ASSERT_LT(at + 60, bytes.size());
        for (size_t i = at + 40; i < at + 60; ++i) {
            bytes[i] ^= 0xff;
        }
        break;
    }
    }
}

// Decodes path as the application does, with what the track tells of its losses.
struct Imported {
    std::vector<int16_t> samples; // interleaved stereo
    media_decode_losses losses;
};

Imported Import(const fs::path& path) {
    Imported imported;
    const entry_ref ref = media_testing::RefFor(path);
    BMediaFile file(&ref);
    BMediaTrack* track = file.TrackAt(0);
    EXPECT_NE(track, nullptr);
    if (track == nullptr) {
        return imported;
    }
    media_format format = media_testing::ShortAt44100();
    EXPECT_EQ(track->DecodedFormat(&format), B_OK);
    EXPECT_EQ(format.u.raw_audio.channel_count, 2u);
    imported.samples = Samples(media_testing::ReadToEnd(*track, format).bytes);
    EXPECT_EQ(int64(imported.samples.size()), 2 * track->CountFrames());
    imported.losses = track->DecodeLosses();
    return imported;
}

// The largest difference of a's frames [from, end) from b's, in steps; -1 for lengths that differ.
int LargestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from) {
    if (a.size() != b.size()) {
        return -1;
    }
    int largest = 0;
    for (size_t i = 2 * from; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, KeepsItsTimeAndTellsTheLoss) {
    const DamageCase& test = GetParam();
    const fs::path folder = media_testing::SharedFolder() / test.name;
    fs::create_directories(folder);
    const fs::path source = folder / "sweep.wav";
    const fs::path whole = folder / (std::string("whole") + test.extension);
    const fs::path damaged = folder / (std::string("damaged") + test.extension);
    const fs::path reference = folder / "reference.wav";
    ASSERT_EQ(audio_fixtures::RunProgram({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                          source.string(), "synth", std::to_string(test.seconds),
                                          "sine", "200-4000", "sine", "300-3000", "vol", "0.5"}),
              0);
    ASSERT_EQ(RunFilled(test.encode, {{"{src}", source}, {"{out}", whole}}), 0);
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(whole);
    // Most changed bytes of a FLAC frame's samples break its coding: the first from the middle
    // on whose frame the ffmpeg program decodes without an error.
    for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 4000; at += 97) {
        std::vector<uint8_t> spoilt = bytes;
        Spoil(spoilt, test.damage, at);
        testing_support::WriteBytes(damaged, spoilt);
        if (test.damage != Damage::OneByte ||
            audio_fixtures::RunProgram({"ffmpeg", "-v", "quiet", "-nostdin", "-xerror", "-i",
                                        damaged.string(), "-f", "null", "-"}) == 0) {
            break;
        }
    }

    const Imported intact = Import(whole);
    EXPECT_EQ(intact.losses.lost_frames, 0);
    EXPECT_EQ(intact.losses.doubtful_frames, 0);
    const Imported got = Import(damaged);
    ASSERT_EQ(got.samples.size(), intact.samples.size()) << "the length stays";
    const media_decode_losses& losses = got.losses;
    EXPECT_EQ(losses.missing_frames, 0);

    int64_t from = 0; // where the damage ends
    if (test.doubtful) {
        // A frame of the encoder's 4096, as decoded; all else as the whole file.
        EXPECT_EQ(losses.lost_frames, 0);
        EXPECT_EQ(losses.doubtful_frames, 4096);
        ASSERT_GE(losses.first_doubtful_frame, 0);
        from = losses.first_doubtful_frame + losses.doubtful_frames;
        for (int64_t i = 0; i < 2 * losses.first_doubtful_frame; ++i) {
            ASSERT_EQ(got.samples[size_t(i)], intact.samples[size_t(i)]) << "at " << i / 2;
        }
    } else {
        EXPECT_GT(losses.lost_frames, 0);
        EXPECT_EQ(losses.doubtful_frames, 0);
        ASSERT_GE(losses.first_lost_frame, 0);
        // Silence in the place of what was lost (but for the reach of a resampler's filter at
        // its edges), and the sound before it as it was (but for the block whose overlap the
        // loss took).
        const int64_t reach = test.tolerance > 0 ? 2048 : 0;
        for (int64_t i = 2 * (losses.first_lost_frame + reach);
             i < 2 * (losses.first_lost_frame + losses.lost_frames - reach); ++i) {
            ASSERT_EQ(got.samples[size_t(i)], 0) << "at " << i / 2;
        }
        for (int64_t i = 0; i < 2 * (losses.first_lost_frame - test.settle); ++i) {
            ASSERT_EQ(got.samples[size_t(i)], intact.samples[size_t(i)]) << "at " << i / 2;
        }
        from = losses.first_lost_frame + losses.lost_frames;
    }
    const size_t tail = size_t(from + test.settle);
    const int error = LargestDifference(got.samples, intact.samples, tail);
    EXPECT_GE(error, 0);
    EXPECT_LE(error, test.tolerance) << "the tail from frame " << tail;

    std::string against = "-";
    if (!test.reference.empty()) {
        ASSERT_EQ(RunFilled(test.reference, {{"{in}", damaged}, {"{ref}", reference}}), 0);
        const std::vector<int16_t> theirs = Samples(audio_fixtures::WavData(reference));
        ASSERT_EQ(theirs.size(), intact.samples.size());
        // Where the reference's own damage ends: it may lose more than the kit (a frame after
        // the damaged one, while it finds its way back).
        size_t theirTail = tail;
        for (size_t i = 0; i < theirs.size(); ++i) {
            theirTail = theirs[i] != intact.samples[i] ? std::max(theirTail, i / 2 + 1) : theirTail;
        }
        EXPECT_LT(theirTail, tail + 8192);
        const int theirError = LargestDifference(got.samples, theirs, theirTail);
        EXPECT_EQ(theirError, 0) << "against the reference decoder's tail";
        against = std::to_string(theirs.size() / 2) + " frames, tail error " +
                  std::to_string(theirError) + " from frame " + std::to_string(theirTail);
    }
    std::printf("[damage] %s | source %zu | stored %zu | lost %lld at %lld, doubtful %lld | "
                "reference %s | tail error %d from frame %zu\n",
                test.name, intact.samples.size() / 2, got.samples.size() / 2,
                static_cast<long long>(losses.lost_frames),
                static_cast<long long>(losses.first_lost_frame),
                static_cast<long long>(losses.doubtful_frames), against.c_str(), error, tail);
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamageCase>& row) {
                             return std::string(row.param.name);
                         });

// A WAV and a FLAC whose headers state 20 seconds, cut after about 3: what is there is stored,
// as it is, and the rest is told as missing.
TEST(CutShort, StoresWhatIsThereAndTellsWhatIsMissing) {
    const fs::path folder = media_testing::SharedFolder() / "cut_short";
    fs::create_directories(folder);
    const fs::path source = folder / "sweep.wav";
    ASSERT_EQ(audio_fixtures::RunProgram({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                          source.string(), "synth", "20", "sine", "200-4000", "vol",
                                          "0.5"}),
              0);
    const fs::path flac = folder / "sweep.flac";
    ASSERT_EQ(
        audio_fixtures::RunProgram({"flac", "-s", "-f", "-o", flac.string(), source.string()}), 0);
    const std::vector<int16_t> all = Samples(audio_fixtures::WavData(source));
    constexpr int64_t kStated = 20 * 44100;
    for (const fs::path& file : {source, flac}) {
        SCOPED_TRACE(file.filename().string());
        std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
        bytes.resize(bytes.size() * 3 / 20);
        const fs::path cut = folder / ("cut" + file.extension().string());
        testing_support::WriteBytes(cut, bytes);
        const Imported got = Import(cut);
        const int64_t stored = int64_t(got.samples.size() / 2);
        EXPECT_GT(stored, 44100);
        EXPECT_LT(stored, kStated / 2);
        EXPECT_EQ(got.losses.missing_frames, kStated - stored);
        EXPECT_EQ(got.losses.lost_frames, 0);
        EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.end(), all.begin()))
            << "what is there, as it is";
        std::printf("[damage] cut %s | stated %lld | stored %lld | missing %lld\n",
                    file.extension().c_str(), static_cast<long long>(kStated),
                    static_cast<long long>(stored),
                    static_cast<long long>(got.losses.missing_frames));
    }
}

} // namespace
