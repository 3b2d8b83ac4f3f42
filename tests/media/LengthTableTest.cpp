// SPDX-License-Identifier: GPL-3.0-or-later
// One recording (the Stereo16 fixture, 50,000 frames) made into every common container and
// codec by the tools people use (ffmpeg, sox, flac, oggenc, opusenc, lame). For each: the length
// the kit stores against the recording's true length, and the sound against the source (lossless,
// cut short), against soxr's conversion in double (lossless at another rate), or against that
// codec's reference decoder (lossy: lag and length; where the file states no priming or padding,
// the kit keeps what FFmpeg's decoder delivers, and the row says how that differs).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace fs = std::filesystem;

namespace {

using audio_fixtures::Kind;
using Command = std::vector<std::string>;

enum class Sound {
    Source,    // bit for bit the source's 16-bit samples
    Holds,     // what the file holds whole: a prefix of the source, as the reference decodes it
    Converted, // a lossless file at another rate: within one step of soxr's conversion in double
    Reference, // a lossy decode: against the reference decoder's output at the codec's own rate
};

// How the stored length relates to the reference decoder's (lossy rows).
enum class Against {
    Same,          // both leave the priming and padding out that the file states
    KitKeepsTail,  // the file states no padding: the kit keeps what its decoder delivers, the
                   // reference trims by what the original it decodes states
    ReferenceTail, // the reference decoder keeps the padding that the file states
};

struct Row {
    const char* name;
    const char* file;
    // Run in order; "{src}" is the recording, "{out}" the file, "{tmp}" a file beside it.
    std::vector<Command> make;
    Sound sound;
    // Writes "{ref}": raw 16-bit little-endian for Holds and Converted, a WAV for Reference.
    Command reference;
    Against against = Against::Same;
    bool cutInHalf = false;
    // For lossy rows; otherwise the kit stores what FFmpeg's decoder delivers, as the file
    // states nothing else.
    bool storesTrueLength = true;
    const char* how = "";
    // The file states no priming although its encoder had some: the kit's sound lies behind
    // the reference's by the pre-skip of the Ogg Opus file "{tmp}.opus" it was made from.
    bool keepsPriming = false;
    // Changes the file once made.
    void (*alter)(const fs::path& file) = nullptr;
};

// For the test names ctest shows.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

Command Ffmpeg(std::vector<std::string> options) {
    Command command{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{src}"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("{out}");
    return command;
}

Command Remux(const char* from) {
    return {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", from, "-c", "copy", "{out}"};
}

const Command kFfmpegRaw{"ffmpeg", "-v", "error", "-nostdin", "-y",        "-i",
                         "{out}",  "-f", "s16le", "-c:a",     "pcm_s16le", "{ref}"};
// soxr at the kit's precision, computing in double.
const Command kSoxrDouble{
    "ffmpeg",    "-v",    "error",
    "-nostdin",  "-y",    "-i",
    "{out}",     "-af",   "aresample=44100:resampler=soxr:precision=28:internal_sample_fmt=dblp",
    "-f",        "s16le", "-c:a",
    "pcm_s16le", "{ref}"};
const Command kFfmpegWav{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{out}", "{ref}"};

std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void PutBig32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
}

std::string Box(const char* type, const std::string& body) {
    std::string box(4, '\0');
    const auto size = uint32_t(body.size() + 8);
    for (int i = 0; i < 4; ++i) {
        box[size_t(i)] = char(size >> (24 - 8 * i));
    }
    return box + type + body;
}

// The child box of the given type among those in [at, end): its offset and size.
std::pair<size_t, size_t> ChildBox(const std::vector<uint8_t>& bytes, size_t at, size_t end,
                                   const char* type) {
    while (at + 8 <= end) {
        const size_t size = Big32(bytes, at);
        if (size < 8) {
            break;
        }
        if (std::memcmp(bytes.data() + at + 4, type, 4) == 0) {
            return {at, size};
        }
        at += size;
    }
    ADD_FAILURE() << "no " << type << " box";
    return {end, 0};
}

// Gives an M4A file from ffmpeg's AAC encoder, written without an edit list, the gapless tag
// that iTunes writes: the encoder's priming, the padding that fills its last packet, and the
// original's length. The tag goes at the end of the ilst box of moov/udta/meta, which ffmpeg
// writes after the sound: only the boxes that hold it grow.
void AddGaplessTag(const fs::path& path, int64_t priming, int64_t frames) {
    constexpr int64_t kPacketFrames = 1024;
    const int64_t padding =
        (frames + priming + kPacketFrames - 1) / kPacketFrames * kPacketFrames - priming - frames;
    char words[160];
    std::snprintf(words, sizeof words, " 00000000 %08llX %08llX %016llX 00000000 00000000",
                  static_cast<unsigned long long>(priming),
                  static_cast<unsigned long long>(padding),
                  static_cast<unsigned long long>(frames));
    const std::string noFlags(4, '\0');
    const std::string item =
        Box("----", Box("mean", noFlags + "com.apple.iTunes") + Box("name", noFlags + "iTunSMPB") +
                        Box("data", std::string("\0\0\0\1\0\0\0\0", 8) + words));
    std::vector<uint8_t> bytes = Bytes(path);
    const auto moov = ChildBox(bytes, 0, bytes.size(), "moov");
    const auto udta = ChildBox(bytes, moov.first + 8, moov.first + moov.second, "udta");
    const auto meta = ChildBox(bytes, udta.first + 8, udta.first + udta.second, "meta");
    const auto ilst = ChildBox(bytes, meta.first + 12, meta.first + meta.second, "ilst");
    ASSERT_EQ(moov.first + moov.second, bytes.size()) << "moov is not the last box";
    for (const auto& [at, size] : {moov, udta, meta, ilst}) {
        PutBig32(&bytes, at, uint32_t(size + item.size()));
    }
    bytes.insert(bytes.begin() + long(ilst.first + ilst.second), item.begin(), item.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The tag as iTunes would write it for the recording: FFmpeg's encoder primes 1,024 frames.
void AddTrueGaplessTag(const fs::path& path) {
    AddGaplessTag(path, 1024, audio_fixtures::kSourceFrames);
}

const Row kRows[] = {
    {"wav_ffmpeg",
     "ffmpeg.wav",
     {Ffmpeg({})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "data chunk, reached by the file"},
    {"wav_sox",
     "sox.wav",
     {{"sox", "{src}", "{out}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "data chunk, reached by the file"},
    {"rf64_ffmpeg",
     "ffmpeg-rf64.wav",
     {Ffmpeg({"-rf64", "always"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "ds64 data length, reached by the file"},
    {"w64_ffmpeg",
     "ffmpeg.w64",
     {Ffmpeg({})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "data chunk, reached by the file"},
    {"w64_sox",
     "sox.w64",
     {{"sox", "{src}", "{out}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "data chunk, reached by the file"},
    {"aiff_ffmpeg",
     "ffmpeg.aiff",
     {Ffmpeg({})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "COMM frame count, reached by the file"},
    {"aiff_sox",
     "sox.aiff",
     {{"sox", "{src}", "{out}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "COMM frame count, reached by the file"},
    {"caf_ffmpeg",
     "ffmpeg.caf",
     {Ffmpeg({})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "data chunk, reached by the file"},
    {"au_sox",
     "sox.au",
     {{"sox", "{src}", "{out}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "PCM packets"},
    {"avi_pcm_ffmpeg",
     "ffmpeg.avi",
     {Ffmpeg({"-c:a", "pcm_s16le"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "PCM packets (the header's length is not the sound's)"},
    {"voc_ffmpeg",
     "ffmpeg.voc",
     {Ffmpeg({})},
     Sound::Holds,
     kFfmpegRaw,
     {},
     false,
     true,
     "PCM packets (the header's length is not the sound's)"},
    {"voc_sox",
     "sox.voc",
     {{"sox", "{src}", "{out}"}},
     Sound::Holds,
     kFfmpegRaw,
     {},
     false,
     false,
     "PCM packets; the writer's block length leaves 8 bytes out"},
    {"wav_cut_in_half",
     "cut.wav",
     {Ffmpeg({})},
     Sound::Holds,
     kFfmpegRaw,
     {},
     true,
     false,
     "PCM packets: the data chunk claims more than the file holds"},
    {"flac_flac",
     "flac.flac",
     {{"flac", "-s", "-f", "-o", "{out}", "{src}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "STREAMINFO total, its last frame found there"},
    {"flac_ffmpeg",
     "ffmpeg.flac",
     {Ffmpeg({})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "STREAMINFO total, its last frame found there"},
    {"flac_ogg_flac",
     "flac.oga",
     {{"flac", "-s", "-f", "--ogg", "-o", "{out}", "{src}"}},
     Sound::Source,
     {},
     {},
     false,
     true,
     "packets"},
    {"flac_matroska",
     "flac.mka",
     {Ffmpeg({"-c:a", "flac"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "packets"},
    {"flac_cut_in_half",
     "cut.flac",
     {{"flac", "-s", "-f", "-o", "{out}", "{src}"}},
     Sound::Holds,
     {"flac", "-s", "-d", "-F", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
      "-o", "{ref}", "{out}"},
     {},
     true,
     false,
     "a decode: the stream does not reach the STREAMINFO total"},
    {"alac_m4a",
     "alac.m4a",
     {Ffmpeg({"-c:a", "alac"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "packets"},
    {"alac_caf",
     "alac.caf",
     {Ffmpeg({"-c:a", "alac"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "packets"},
    {"wavpack",
     "ffmpeg.wv",
     {Ffmpeg({"-c:a", "wavpack"})},
     Sound::Source,
     {},
     {},
     false,
     true,
     "packets"},
    {"wav_48000_ffmpeg",
     "ffmpeg-48000.wav",
     {Ffmpeg({"-ar", "48000"})},
     Sound::Converted,
     kSoxrDouble,
     {},
     false,
     true,
     "data chunk, reached by the file; resampled"},
    {"flac_22050_sox",
     "sox-22050.flac",
     {{"sox", "{src}", "-r", "22050", "{out}"}},
     Sound::Converted,
     kSoxrDouble,
     {},
     false,
     true,
     "STREAMINFO total, its last frame found there; resampled"},
    {"mp3_lame",
     "lame.mp3",
     {{"lame", "--quiet", "{src}", "{out}"}},
     Sound::Reference,
     {"lame", "--quiet", "--decode", "{out}", "{ref}"},
     Against::Same,
     false,
     true,
     "LAME header's delay and padding (FFmpeg applies them)"},
    {"mp3_ffmpeg",
     "ffmpeg.mp3",
     {Ffmpeg({"-c:a", "libmp3lame", "-b:a", "128k"})},
     Sound::Reference,
     {"lame", "--quiet", "--decode", "{out}", "{ref}"},
     Against::Same,
     false,
     true,
     "LAME header's delay and padding (FFmpeg applies them)"},
    {"mp3_mp4",
     "mp3.mp4",
     {{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{src}", "-c:a", "libmp3lame", "-b:a",
       "128k", "{tmp}.mp3"},
      Ffmpeg({"-c:a", "libmp3lame", "-b:a", "128k"})},
     Sound::Reference,
     {"lame", "--quiet", "--decode", "{tmp}.mp3", "{ref}"},
     Against::Same,
     false,
     true,
     "edit list's start, the media's duration (the edit's end rounded to milliseconds)"},
    {"aac_m4a",
     "aac.m4a",
     {Ffmpeg({"-c:a", "aac", "-b:a", "128k"})},
     Sound::Reference,
     kFfmpegWav,
     Against::ReferenceTail,
     false,
     true,
     "edit list's start, the media's duration (the edit's end rounded to milliseconds)"},
    {"aac_m4a_itunsmpb",
     "aac-itunsmpb.m4a",
     {Ffmpeg({"-c:a", "aac", "-b:a", "128k", "-use_editlist", "0"})},
     Sound::Reference,
     kFfmpegWav,
     Against::ReferenceTail,
     false,
     true,
     "iTunSMPB's length (FFmpeg skips its priming); no edit list",
     false,
     AddTrueGaplessTag},
    {"aac_adts",
     "adts.aac",
     {Ffmpeg({"-c:a", "aac", "-b:a", "128k"})},
     Sound::Reference,
     kFfmpegWav,
     Against::Same,
     false,
     false,
     "packets: ADTS states no priming or padding"},
    {"wma",
     "ffmpeg.wma",
     {Ffmpeg({"-c:a", "wmav2"})},
     Sound::Reference,
     kFfmpegWav,
     Against::Same,
     false,
     false,
     "packets: the file states no priming or padding"},
    {"opus_opusenc",
     "opusenc.opus",
     {{"opusenc", "--quiet", "{src}", "{out}"}},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{out}", "{ref}"},
     Against::Same,
     false,
     true,
     "pre-skip, last granule position (FFmpeg applies them)"},
    {"opus_ogg_ffmpeg",
     "ffmpeg.opus",
     {Ffmpeg({"-c:a", "libopus", "-b:a", "96k"})},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{out}", "{ref}"},
     Against::Same,
     false,
     true,
     "pre-skip, last granule position (FFmpeg applies them)"},
    {"opus_matroska",
     "opus.mka",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::Same,
     false,
     true,
     "pre-skip of the codec header, DiscardPadding"},
    {"opus_webm",
     "opus.webm",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::Same,
     false,
     true,
     "pre-skip of the codec header, DiscardPadding"},
    {"opus_nut",
     "opus.nut",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::KitKeepsTail,
     false,
     false,
     "pre-skip of the codec header; NUT states no end padding"},
    {"opus_mpegts",
     "opus.ts",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::Same,
     false,
     true,
     "the control headers' start trim (as the pre-skip) and end trim"},
    {"opus_caf",
     "opus.caf",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::KitKeepsTail,
     false,
     false,
     "packets: the packet table states no priming and no remainder",
     true},
    {"vorbis_oggenc",
     "oggenc.ogg",
     {{"oggenc", "-Q", "-o", "{out}", "{src}"}},
     Sound::Reference,
     {"oggdec", "-Q", "-o", "{ref}", "{out}"},
     Against::Same,
     false,
     true,
     "last granule position (libvorbisfile)"},
    {"vorbis_ogg_ffmpeg",
     "ffmpeg.ogg",
     {Ffmpeg({"-c:a", "libvorbis"})},
     Sound::Reference,
     {"oggdec", "-Q", "-o", "{ref}", "{out}"},
     Against::Same,
     false,
     true,
     "last granule position (libvorbisfile)"},
    {"vorbis_webm",
     "vorbis.webm",
     {{"oggenc", "-Q", "-o", "{tmp}.ogg", "{src}"}, Remux("{tmp}.ogg")},
     Sound::Reference,
     {"oggdec", "-Q", "-o", "{ref}", "{tmp}.ogg"},
     Against::Same,
     false,
     true,
     "packets, the last one's DiscardPadding"},
    {"vorbis_matroska",
     "vorbis.mka",
     {{"oggenc", "-Q", "-o", "{tmp}.ogg", "{src}"}, Remux("{tmp}.ogg")},
     Sound::Reference,
     {"oggdec", "-Q", "-o", "{ref}", "{tmp}.ogg"},
     Against::Same,
     false,
     true,
     "packets, the last one's DiscardPadding"},
    {"opus_mp4",
     "opus.mp4",
     {{"opusenc", "--quiet", "{src}", "{tmp}.opus"}, Remux("{tmp}.opus")},
     Sound::Reference,
     {"opusdec", "--quiet", "--rate", "48000", "{tmp}.opus", "{ref}"},
     Against::Same,
     false,
     true,
     "edit list's start (the pre-skip), the media's duration"},
};

std::string Fill(std::string text, const Row& row, const fs::path& folder) {
    const std::pair<std::string, std::string> names[] = {
        {"{src}", media_testing::SharedFixture(Kind::Stereo16).path.string()},
        {"{out}", (folder / row.file).string()},
        {"{tmp}", (folder / "intermediate").string()},
        {"{ref}", (folder / "reference.wav").string()},
    };
    for (const auto& [name, value] : names) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

int RunFilled(const Command& command, const Row& row, const fs::path& folder) {
    Command filled;
    for (const std::string& word : command) {
        filled.push_back(Fill(word, row, folder));
    }
    return audio_fixtures::RunProgram(filled);
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

struct Alignment {
    int lag = 0;      // frames the kit's sound lies behind the reference's
    double snrDb = 0; // of the kit's sound against the reference's at that lag
};

// The lag within +-2,400 frames at which the kit's stereo sound best matches the reference's,
// over a stretch in the middle.
Alignment Align(const std::vector<int16_t>& kit, const std::vector<int16_t>& reference) {
    constexpr int kMostLag = 2400;
    constexpr size_t kWindow = 8192;
    const size_t frames = std::min(kit.size(), reference.size()) / 2;
    Alignment best;
    double bestError = -1;
    if (frames < kWindow + 2 * kMostLag) {
        return best;
    }
    const size_t start = frames / 2 - kWindow / 2;
    double power = 0;
    for (size_t i = 2 * start; i < 2 * (start + kWindow); ++i) {
        power += double(reference[i]) * reference[i];
    }
    for (int lag = -kMostLag; lag <= kMostLag; ++lag) {
        double error = 0;
        for (size_t i = 2 * start; i < 2 * (start + kWindow); ++i) {
            const double difference = double(kit[i + 2 * lag]) - reference[i];
            error += difference * difference;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best.lag = lag;
        }
    }
    best.snrDb = 10 * std::log10(power / std::max(bestError, 1.0));
    return best;
}

// The pre-skip in the identification header of an Ogg Opus file.
int OpusPreSkip(const fs::path& path) {
    const std::vector<uint8_t> bytes = Bytes(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t head = text.find("OpusHead");
    EXPECT_NE(head, std::string_view::npos);
    if (head == std::string_view::npos || head + 12 > bytes.size()) {
        return -1;
    }
    return bytes[head + 10] | bytes[head + 11] << 8;
}

class LengthTable : public testing::TestWithParam<Row> {};

TEST_P(LengthTable, StoresTheTrueLengthAndSound) {
    const Row& row = GetParam();
    const fs::path folder = media_testing::SharedFolder() / (std::string("table-") + row.name);
    fs::create_directories(folder);
    const fs::path path = folder / row.file;
    for (const Command& command : row.make) {
        ASSERT_EQ(RunFilled(command, row, folder), 0) << command.front();
    }
    if (row.alter != nullptr) {
        row.alter(path);
    }
    if (row.cutInHalf) {
        fs::resize_file(path, fs::file_size(path) / 2);
    }

    // As the application imports it.
    const media_testing::Decoded stored = media_testing::DecodeFile(path);
    ASSERT_EQ(stored.formatStatus, B_OK);
    ASSERT_EQ(stored.format.u.raw_audio.channel_count, 2u);
    const int64_t storedFrames = media_testing::FramesIn(stored.pass.bytes, stored.format);
    EXPECT_EQ(storedFrames, stored.announced);
    EXPECT_EQ(stored.corrections.padded, 0); // nothing stored is silence the file lacks
    EXPECT_EQ(stored.corrections.dropped, 0);
    const std::vector<uint8_t> source =
        audio_fixtures::SignalBytes16(audio_fixtures::kSourceFrames, 2, 44100);

    // The recording's length; for a file cut short, what it still holds whole.
    int64_t trueFrames = audio_fixtures::kSourceFrames;
    int64_t expected = trueFrames;
    if (row.reference.empty()) {
        EXPECT_EQ(stored.pass.bytes, source);
    } else {
        ASSERT_EQ(RunFilled(row.reference, row, folder), 0) << row.reference.front();
    }
    if (row.sound == Sound::Holds) {
        const std::vector<uint8_t> held = Bytes(folder / "reference.wav");
        expected = int64_t(held.size() / 4);
        trueFrames = row.cutInHalf ? expected : trueFrames;
        EXPECT_EQ(stored.pass.bytes, held);
        ASSERT_LE(held.size(), source.size());
        EXPECT_TRUE(std::equal(held.begin(), held.end(), source.begin()));
    }
    if (row.sound == Sound::Converted) {
        const std::vector<int16_t> kit = Samples(stored.pass.bytes);
        const std::vector<int16_t> reference = Samples(Bytes(folder / "reference.wav"));
        ASSERT_EQ(kit.size(), reference.size());
        int largest = 0;
        for (size_t i = 0; i < kit.size(); ++i) {
            largest = std::max(largest, std::abs(kit[i] - reference[i]));
        }
        EXPECT_LE(largest, 1);
    }
    if (row.sound == Sound::Reference) {
        // At the codec's own rate, so that no resampler stands between the two.
        const media_testing::Decoded native = media_testing::DecodeFile(path, media_format());
        ASSERT_EQ(native.formatStatus, B_OK);
        const std::vector<int16_t> kit = Samples(native.pass.bytes);
        const std::vector<int16_t> reference =
            Samples(audio_fixtures::WavData(folder / "reference.wav"));
        const int64_t kitFrames = int64_t(kit.size() / 2);
        const int64_t referenceFrames = int64_t(reference.size() / 2);
        const Alignment alignment = Align(kit, reference);
        EXPECT_EQ(alignment.lag, row.keepsPriming ? OpusPreSkip(folder / "intermediate.opus") : 0);
        EXPECT_GT(alignment.snrDb, 30.0);
        switch (row.against) {
        case Against::Same:
            EXPECT_EQ(kitFrames, referenceFrames);
            break;
        case Against::KitKeepsTail:
            EXPECT_GT(kitFrames, referenceFrames);
            EXPECT_LT(kitFrames, referenceFrames + 2048);
            break;
        case Against::ReferenceTail:
            EXPECT_LT(kitFrames, referenceFrames);
            EXPECT_GT(kitFrames, referenceFrames - 2048);
            break;
        }
        if (!row.storesTrueLength) {
            expected = audio_fixtures::FramesDecodedByFfmpeg(path, 2);
        }
    }
    EXPECT_EQ(storedFrames, expected);
    std::printf("[length] %s | %lld | %lld | %s\n", row.name, static_cast<long long>(storedFrames),
                static_cast<long long>(trueFrames), row.how);
}

INSTANTIATE_TEST_SUITE_P(Encodings, LengthTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& test) {
                             return std::string(test.param.name);
                         });

// A gapless tag that does not fit the file is not believed: a length beyond what decodes or
// short of the last packets, or a priming too long for FFmpeg to skip (which then stays in the
// sound, and only the media's duration tells where it ends).
TEST(LyingGaplessTag, LeavesWhatDecodes) {
    struct Case {
        const char* name;
        int64_t priming;
        int64_t frames;
        int64_t stored; // -1: what FFmpeg's decoder delivers
    };
    const Case cases[] = {
        {"beyond_the_sound", 1024, 60000, -1},
        {"far_short", 1024, 1000, -1},
        {"priming_not_skipped", 20000, audio_fixtures::kSourceFrames,
         audio_fixtures::kSourceFrames + 1024},
    };
    const fs::path folder = media_testing::SharedFolder() / "table-lying-gapless";
    fs::create_directories(folder);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = folder / (std::string(test.name) + ".m4a");
        ASSERT_EQ(audio_fixtures::RunProgram(
                      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                       media_testing::SharedFixture(Kind::Stereo16).path.string(), "-c:a", "aac",
                       "-b:a", "128k", "-use_editlist", "0", path.string()}),
                  0);
        AddGaplessTag(path, test.priming, test.frames);
        const media_testing::Decoded stored = media_testing::DecodeFile(path);
        ASSERT_EQ(stored.formatStatus, B_OK);
        const int64_t frames = media_testing::FramesIn(stored.pass.bytes, stored.format);
        EXPECT_EQ(frames, stored.announced);
        EXPECT_EQ(stored.corrections.padded, 0);
        EXPECT_EQ(frames,
                  test.stored >= 0 ? test.stored : audio_fixtures::FramesDecodedByFfmpeg(path, 2));
    }
}

// Opus in a transport stream cut short: its last whole unit states no end trim, so nothing is
// cut from the end; the start trim still is. What is stored is what FFmpeg's decoder makes of
// the file less that trim, and it lines up with the reference decoder's sound.
TEST(CutOpusTransportStream, KeepsWhatItHolds) {
    const fs::path folder = media_testing::SharedFolder() / "table-opus-ts-cut";
    fs::create_directories(folder);
    const fs::path opus = folder / "intermediate.opus";
    const fs::path whole = folder / "whole.ts";
    const fs::path reference = folder / "reference.wav";
    const std::string source = media_testing::SharedFixture(Kind::Stereo16).path.string();
    ASSERT_EQ(audio_fixtures::RunProgram({"opusenc", "--quiet", source, opus.string()}), 0);
    ASSERT_EQ(audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                          opus.string(), "-c", "copy", whole.string()}),
              0);
    ASSERT_EQ(audio_fixtures::RunProgram(
                  {"opusdec", "--quiet", "--rate", "48000", opus.string(), reference.string()}),
              0);
    const std::vector<int16_t> referenceSound = Samples(audio_fixtures::WavData(reference));
    const int preSkip = OpusPreSkip(opus);
    const uintmax_t size = fs::file_size(whole);
    // In the middle; inside the last unit; at the end of the packet before the last.
    for (const uintmax_t cut : {size / 2, size - 100, size - 188}) {
        SCOPED_TRACE(cut);
        const fs::path path = folder / "cut.ts";
        fs::copy_file(whole, path, fs::copy_options::overwrite_existing);
        fs::resize_file(path, cut);
        std::vector<uint8_t> ffmpegSound;
        ASSERT_EQ(audio_fixtures::RunProgram({"ffmpeg", "-v", "fatal", "-nostdin", "-i",
                                              path.string(), "-f", "s16le", "-"},
                                             &ffmpegSound),
                  0);
        const media_testing::Decoded native = media_testing::DecodeFile(path, media_format());
        ASSERT_EQ(native.formatStatus, B_OK);
        const std::vector<int16_t> kit = Samples(native.pass.bytes);
        const int64_t kitFrames = int64_t(kit.size() / 2);
        EXPECT_EQ(kitFrames, native.announced);
        EXPECT_EQ(native.corrections.padded, 0);
        EXPECT_EQ(native.corrections.dropped, 0);
        EXPECT_EQ(kitFrames, int64_t(ffmpegSound.size() / 4) - preSkip);
        EXPECT_LT(kitFrames, int64_t(referenceSound.size() / 2));
        if (cut > size / 2) {
            const Alignment alignment = Align(kit, referenceSound);
            EXPECT_EQ(alignment.lag, 0);
            EXPECT_GT(alignment.snrDb, 30.0);
        }
    }
}

} // namespace
