// SPDX-License-Identifier: GPL-3.0-or-later
// A file whose length is counted from its packets is read once: decoding takes the packets the
// count read. What the process reads (the kernel's count) stays near the file's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Bytes this process has read through system calls so far.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

TEST(ReadOnce, PacketsCountedAreThePacketsDecoded) {
    struct Case {
        const char* name;
        std::vector<std::string> encode;
    };
    const Case cases[] = {
        {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"long.opus", {"-c:a", "libopus", "-b:a", "128k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = media_testing::SharedFolder() / c.name;
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-v",
            "error",  "-y",       "-f",
            "lavfi",  "-i",       "sine=frequency=440:sample_rate=48000:duration=30"};
        argv.insert(argv.end(), c.encode.begin(), c.encode.end());
        argv.push_back(path.string());
        ASSERT_EQ(audio_fixtures::RunProgram(argv), 0);
        const auto size = (long long)fs::file_size(path);

        const long long before = BytesRead();
        ASSERT_GE(before, 0);
        const media_testing::Decoded decoded = media_testing::DecodeFile(path);
        const long long read = BytesRead() - before;
        ASSERT_EQ(decoded.formatStatus, B_OK);
        EXPECT_EQ(media_testing::FramesIn(decoded.pass.bytes, decoded.format), decoded.announced);
        EXPECT_GT(decoded.announced, 44100 * 29);
        // Opening probes the start of the file and a seek may look at its end; a second pass
        // would read all of it again.
        EXPECT_LT(read, size + size / 2) << read << " bytes read of a file of " << size;
    }
}

} // namespace
