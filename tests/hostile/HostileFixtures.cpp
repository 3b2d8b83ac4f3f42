// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostileFixtures.h"

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "Samples.h"

namespace hostile {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

void Put64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

void PutTag(Bytes& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(tag[i]));
    }
}

// The "fmt " chunk of 16-bit PCM; sizes that do not fit their fields wrap, as a careless writer
// would let them.
void PutFormat(Bytes& out, std::uint32_t channels, std::uint32_t rate) {
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, std::uint16_t(channels));
    Put32(out, rate);
    Put32(out, std::uint32_t(std::uint64_t(rate) * channels * 2));
    Put16(out, std::uint16_t(channels * 2));
    Put16(out, 16);
}

// frames frames of a quiet tone in every channel.
void PutFrames(Bytes& out, std::uint64_t frames, std::uint32_t channels) {
    for (std::uint64_t i = 0; i < frames; ++i) {
        const auto value = std::int16_t(3000.0 * std::sin(double(i) * 0.06));
        for (std::uint32_t c = 0; c < channels; ++c) {
            Put16(out, std::uint16_t(value));
        }
    }
}

// A plain WAV whose header says dataBytes and which holds frames frames.
Bytes Wav(std::uint32_t channels, std::uint32_t rate, std::uint64_t frames,
          std::uint32_t claimedDataBytes) {
    Bytes out;
    PutTag(out, "RIFF");
    Put32(out, claimedDataBytes + 36);
    PutTag(out, "WAVE");
    PutFormat(out, channels, rate);
    PutTag(out, "data");
    Put32(out, claimedDataBytes);
    PutFrames(out, frames, channels);
    return out;
}

Bytes HonestWav(std::uint32_t channels, std::uint32_t rate, std::uint64_t frames) {
    return Wav(channels, rate, frames, std::uint32_t(frames * channels * 2));
}

// An RF64 file (the 64-bit WAV) whose ds64 chunk claims frames frames of stereo.
Bytes Rf64Claiming(std::uint64_t claimedFrames, std::uint64_t frames) {
    Bytes out;
    PutTag(out, "RF64");
    Put32(out, 0xffffffff);
    PutTag(out, "WAVE");
    PutTag(out, "ds64");
    Put32(out, 28);
    Put64(out, claimedFrames * 4 + 36 + 36); // the RIFF size
    Put64(out, claimedFrames * 4);           // the data size
    Put64(out, claimedFrames);               // the sample count
    Put32(out, 0);                           // no table
    PutFormat(out, 2, 44100);
    PutTag(out, "data");
    Put32(out, 0xffffffff);
    PutFrames(out, frames, 2);
    return out;
}

// A WAV header for 4 GiB of stereo sound, and a file that long, all but the header a hole.
void SparseWav(const fs::path& path) {
    constexpr std::uint64_t kSize = std::uint64_t(4) << 30;
    Write(path, Wav(2, 44100, 0, std::uint32_t(kSize - 44)));
    if (::truncate(path.c_str(), off_t(kSize)) != 0) {
        throw std::runtime_error("cannot make " + path.string() + " 4 GiB long");
    }
}

std::size_t Find(const Bytes& bytes, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i + text.size() <= bytes.size(); ++i) {
        if (std::equal(text.begin(), text.end(), bytes.begin() + std::ptrdiff_t(i))) {
            return i;
        }
    }
    throw std::runtime_error("no \"" + text + "\" where it was expected");
}

// The FLAC's STREAMINFO claims totalFrames (its field has 36 bits).
void PatchFlacLength(const fs::path& path, std::uint64_t totalFrames) {
    Bytes bytes = Read(path);
    const std::size_t info = Find(bytes, "fLaC") + 8; // past the block header
    // Bytes 13..17 of STREAMINFO end in the 36 bits of the total: the low nibble of byte 13
    // and the four bytes after it.
    bytes.at(info + 13) = std::uint8_t((bytes[info + 13] & 0xf0) | ((totalFrames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i) {
        bytes.at(info + 14 + std::size_t(i)) = std::uint8_t(totalFrames >> (8 * (3 - i)));
    }
    Write(path, bytes);
}

// The MP3's Xing (or Info) header claims frames MPEG frames.
void PatchMp3Frames(const fs::path& path, std::uint32_t frames) {
    Bytes bytes = Read(path);
    std::size_t tag = 0;
    try {
        tag = Find(bytes, "Xing");
    } catch (const std::runtime_error&) {
        tag = Find(bytes, "Info");
    }
    if ((bytes.at(tag + 7) & 0x01) == 0) {
        throw std::runtime_error("the gapless header of " + path.string() + " has no frame count");
    }
    for (int i = 0; i < 4; ++i) {
        bytes.at(tag + 8 + std::size_t(i)) = std::uint8_t(frames >> (8 * (3 - i)));
    }
    Write(path, bytes);
}

void Truncate(const fs::path& path, std::uintmax_t size) {
    fs::resize_file(path, size);
}

// Where a FLAC's frames begin: past its metadata blocks (padding included, which alone can be
// half the file of a short sound).
std::uintmax_t FlacAudioStart(const fs::path& path) {
    const Bytes bytes = Read(path);
    std::size_t at = Find(bytes, "fLaC") + 4;
    for (;;) {
        const bool last = (bytes.at(at) & 0x80) != 0;
        const std::size_t length = (std::size_t(bytes.at(at + 1)) << 16) |
                                   (std::size_t(bytes.at(at + 2)) << 8) | bytes.at(at + 3);
        at += 4 + length;
        if (last) {
            return at;
        }
    }
}

// Cuts a stream in the middle of its sound.
void CutInHalf(const fs::path& path, bool flac) {
    const std::uintmax_t start = flac ? FlacAudioStart(path) : 0;
    const std::uintmax_t size = fs::file_size(path);
    Truncate(path, start + (size - start) / 2);
}

std::string Tone(double seconds, int rate = 44100) {
    return "sine=frequency=523:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}

void Encode(const fs::path& path, const std::string& codec, double seconds, int channels = 2) {
    faults::Ffmpeg({"-f", "lavfi", "-i", Tone(seconds), "-ac", std::to_string(channels), "-c:a",
                    codec, path.string()});
}

// Noise does not compress: the sound is most of the file, and a cut in the middle of the file
// falls in the middle of the sound.
// Ogg pages are kept short (20 ms), so that a cut leaves whole pages before it.
void EncodeNoise(const fs::path& path, const std::string& codec, double seconds) {
    std::vector<std::string> args = {
        "-f",
        "lavfi",
        "-i",
        "anoisesrc=sample_rate=44100:color=pink:amplitude=0.3:seed=7:duration=" +
            std::to_string(seconds),
        "-ac",
        "2",
        "-c:a",
        codec};
    if (path.extension() == ".ogg") {
        args.insert(args.end(), {"-page_duration", "20000"});
    }
    args.push_back(path.string());
    faults::Ffmpeg(args);
}

} // namespace

std::vector<Fixture> MakeFixtures(const fs::path& folder, const Options& options) {
    std::vector<Fixture> made;
    auto add = [&](std::string label, const std::string& name, Outcome outcome) -> fs::path {
        made.push_back({std::move(label), folder / name, outcome});
        return made.back().path;
    };

    // Lengths that lie.
    Write(add("WAV (RF64) claiming 2^40 frames", "claims-2p40.wav", Outcome::Either),
          Rf64Claiming(std::uint64_t(1) << 40, 1000));
    Write(add("WAV claiming 2^30 frames, holding 1000", "claims-2p30.wav", Outcome::Either),
          Wav(2, 44100, 1000, 0xfffffff0u));
    if (options.huge) {
        SparseWav(add("sparse 4 GiB WAV", "sparse-4gib.wav", Outcome::Either));
    }
    {
        const fs::path flac = add("FLAC claiming 2^36 frames", "claims-2p36.flac", Outcome::Either);
        Encode(flac, "flac", 0.1);
        PatchFlacLength(flac, (std::uint64_t(1) << 36) - 1);
        // A claim that a file of this size could just hold, were it all digital silence: 100
        // minutes, 1 GiB of sound, from 1 s of noise.
        const fs::path plausible =
            add("FLAC of 1 s claiming 2^28 frames", "claims-2p28.flac", Outcome::Either);
        EncodeNoise(plausible, "flac", 1.0);
        PatchFlacLength(plausible, std::uint64_t(1) << 28);
    }
    for (const std::uint32_t frames : {std::uint32_t(1), std::uint32_t(0xffffffff)}) {
        const std::string which = frames == 1 ? "1 frame" : "2^32 frames";
        const fs::path mp3 =
            add("MP3 whose gapless header claims " + which,
                std::string("gapless-claims-") + (frames == 1 ? "1" : "2p32") + ".mp3",
                Outcome::Either);
        Encode(mp3, "libmp3lame", 0.2);
        PatchMp3Frames(mp3, frames);
    }

    // Rates and channels no decoder should deliver.
    Write(add("WAV at 2^30 Hz", "rate-2p30.wav", Outcome::Either), HonestWav(2, 1u << 30, 1000));
    Write(add("WAV at 0 Hz", "rate-0.wav", Outcome::Either), HonestWav(2, 0, 1000));
    Write(add("WAV with 65,535 channels", "channels-65535.wav", Outcome::Either),
          HonestWav(65535, 44100, 4));

    // Streams cut short: in half, and inside their headers.
    for (const auto& [codec, extension] : std::vector<std::pair<std::string, std::string>>{
             {"flac", "flac"}, {"libmp3lame", "mp3"}, {"libvorbis", "ogg"}}) {
        const fs::path half =
            add("truncated " + extension + " (half)", "half." + extension, Outcome::Either);
        EncodeNoise(half, codec, 1.0);
        CutInHalf(half, extension == "flac");
        const fs::path head = add("truncated " + extension + " (inside its header)",
                                  "header-only." + extension, Outcome::Either);
        Encode(head, codec, 0.5);
        Truncate(head, 40);
    }

    // No sound at all.
    Write(add("zero-length file", "empty.wav", Outcome::Refused), {});
    {
        const std::string text = "RIFF? No: a shopping list.\nmilk\nbread\n";
        Write(add("text file", "notes.wav", Outcome::Refused), Bytes(text.begin(), text.end()));
    }
    faults::Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1",
                    add("picture", "picture.png", Outcome::Refused).string()});

    if (options.oddFiles) {
        fs::create_directory(add("folder", "folder.wav", Outcome::Refused));
        if (::mkfifo(add("FIFO", "fifo.wav", Outcome::Refused).c_str(), 0644) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        fs::create_symlink("loop-b.wav", add("symlink loop", "loop-a.wav", Outcome::Refused));
        fs::create_symlink("loop-a.wav", folder / "loop-b.wav");
        fs::create_symlink("missing.wav", add("dangling link", "dangling.wav", Outcome::Refused));
        fs::create_symlink("/dev/zero", add("link to a device", "device.wav", Outcome::Refused));
    }

    // Good sounds with names that break careless code; each is stored under its name exactly.
    const Bytes good = HonestWav(1, 44100, 882);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"name with a newline", "new\nline.wav"},
        {"name of invalid UTF-8", "\xff\xfe\xc3(.wav"},
        {"name with a leading dash", "-rf.wav"},
        {"name of '%' sequences", "%s%n%x%d%%.wav"},
        {"name of 255 bytes", std::string(251, 'n') + ".wav"},
    };
    for (const auto& [label, name] : names) {
        Write(add(label, name, Outcome::Added), good);
    }
    return made;
}

} // namespace hostile
