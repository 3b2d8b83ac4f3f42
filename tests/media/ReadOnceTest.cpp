// SPDX-License-Identifier: GPL-3.0-or-later
// Each input is read once: the count of a file whose length only its packets tell keeps them,
// and decoding starts from them. Every pread of this process is counted on its way to the C
// library, so what is measured is what the file system was asked for.
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "FrameCounting.h"
#include "MediaTestSupport.h"

namespace {

// The file whose reads are counted, by device and inode.
std::atomic<dev_t> watchedDevice{0};
std::atomic<ino_t> watchedInode{0};
std::atomic<int64_t> bytesRead{0};

void Count(int descriptor, ssize_t got) {
    struct stat info {};
    if (got > 0 && watchedInode.load() != 0 && fstat(descriptor, &info) == 0 &&
        info.st_ino == watchedInode.load() && info.st_dev == watchedDevice.load()) {
        bytesRead += got;
    }
}

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

PreadFunction Next(const char* name) {
    return reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Every pread of the process comes here first, from the kit's own I/O contexts included.
extern "C" ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
    static const PreadFunction next = Next("pread");
    const ssize_t got = next(descriptor, buffer, size, offset);
    Count(descriptor, got);
    return got;
}

extern "C" ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
    static const PreadFunction next = Next("pread64");
    const ssize_t got = next(descriptor, buffer, size, offset);
    Count(descriptor, got);
    return got;
}

namespace {

// Counts the reads of path while it lives.
class ReadCounter {
public:
    explicit ReadCounter(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        bytesRead = 0;
        watchedDevice = info.st_dev;
        watchedInode = info.st_ino;
    }
    ~ReadCounter() { watchedInode = 0; }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;

    int64_t Bytes() const { return bytesRead.load(); }
};

// Sets the bound on kept packets for one test.
class ScopedBound {
public:
    explicit ScopedBound(int64 bytes) : previous_(media_private::KeptPacketBound()) {
        media_private::SetKeptPacketBound(bytes);
    }
    ~ScopedBound() { media_private::SetKeptPacketBound(previous_); }
    ScopedBound(const ScopedBound&) = delete;
    ScopedBound& operator=(const ScopedBound&) = delete;

private:
    const int64 previous_;
};

struct Encoding {
    const char* name;
    const char* extension;
    std::vector<std::string> options;
};

void PrintTo(const Encoding& encoding, std::ostream* out) {
    *out << encoding.name;
}

// A minute and a half of the fixtures' signal: large enough that what the demuxers read of the
// headers is small beside the packets.
constexpr int64_t kFrames = 90 * 44100;

std::filesystem::path MakeFile(const Encoding& encoding) {
    const std::filesystem::path folder = media_testing::SharedFolder();
    const std::filesystem::path wav = folder / (std::string(encoding.name) + "-source.wav");
    const std::filesystem::path out =
        folder / (std::string(encoding.name) + "-long." + encoding.extension);
    audio_fixtures::WriteWav(wav, audio_fixtures::WavHeader{},
                             audio_fixtures::SignalBytes16(kFrames, 2, 44100));
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav.string()};
    argv.insert(argv.end(), encoding.options.begin(), encoding.options.end());
    argv.push_back(out.string());
    EXPECT_EQ(audio_fixtures::RunProgram(argv), 0);
    std::filesystem::remove(wav);
    return out;
}

class ReadOnce : public testing::TestWithParam<Encoding> {};

// Within the bound the file is read once; with a bound below the stream's packets (none at
// all, or half of them) the count lets them go and decoding reads it again. The sound is the
// same byte for byte whichever way it was decoded.
TEST_P(ReadOnce, PacketsOfTheCountAreDecoded) {
    const std::filesystem::path path = MakeFile(GetParam());
    ASSERT_TRUE(std::filesystem::exists(path));
    const int64_t size = int64_t(std::filesystem::file_size(path));

    media_testing::Decoded once;
    int64_t readOnce = 0;
    {
        ReadCounter counter(path);
        once = media_testing::DecodeFile(path);
        readOnce = counter.Bytes();
    }
    ASSERT_EQ(once.formatStatus, B_OK);
    ASSERT_GT(once.announced, kFrames / 2);
    EXPECT_EQ(media_testing::FramesIn(once.pass.bytes, once.format), once.announced);
    EXPECT_GE(readOnce, size);
    EXPECT_LT(readOnce, size + size / 2) << "read " << readOnce << " bytes of " << size;

    for (const int64 bound : {int64(0), int64(size / 2)}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        const ScopedBound smaller(bound);
        ReadCounter counter(path);
        const media_testing::Decoded twice = media_testing::DecodeFile(path);
        EXPECT_GE(counter.Bytes(), 2 * size);
        EXPECT_EQ(twice.announced, once.announced);
        EXPECT_EQ(twice.pass.reads, once.pass.reads);
        EXPECT_EQ(twice.pass.bytes, once.pass.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ReadOnce,
    testing::Values(Encoding{"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
                    Encoding{"opus", "opus", {"-c:a", "libopus", "-b:a", "96k"}},
                    Encoding{"aac_m4a", "m4a", {"-c:a", "aac", "-b:a", "128k"}},
                    Encoding{"vorbis_webm", "webm", {"-c:a", "libvorbis", "-q:a", "4"}}),
    [](const testing::TestParamInfo<Encoding>& row) { return std::string(row.param.name); });

} // namespace
