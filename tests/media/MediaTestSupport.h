// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the media kit's tests: shared fixtures, references and whole-track decodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "Entry.h"
#include "MediaDecoderSeam.h"
#include "MediaDefs.h"

class BMediaTrack;

namespace media_testing {

// The fixture, made once per test process in a folder removed at exit.
const audio_fixtures::Fixture& SharedFixture(audio_fixtures::Kind kind);
// A folder of the same lifetime for files a test makes itself.
const std::filesystem::path& SharedFolder();

entry_ref RefFor(const std::filesystem::path& path);

// What the application asks for (its RequestedFormat): 16-bit at 44,100 Hz, the rest open.
media_format ShortAt44100();
// What a bank takes of a delivered format, as the importer checks it: 16-bit samples at
// 44,100 Hz, mono or stereo, in buffers of one frame at least.
bool BankTakes(const media_raw_audio_format& format);

// Everything one pass of reading a track delivered.
struct Pass {
    std::vector<uint8_t> bytes;
    int64_t reads = 0;        // ReadFrames calls that returned B_OK
    bool withinBuffer = true; // no read wrote or claimed more than buffer_size bytes
    bool headersAgree = true; // each header's size_used matched the frames returned
    status_t end = B_OK;      // what ended the pass
};

// Reads track to its end in buffers of format's buffer_size.
Pass ReadToEnd(BMediaTrack& track, const media_format& format);

// Opens path, negotiates request on track 0, seeks to frame 0 and reads it to the end, as the
// application does.
struct Decoded {
    status_t initStatus = B_NO_INIT;
    bool hasTrack = false;
    status_t formatStatus = B_NO_INIT;
    media_format format;
    int64_t announced = -1;
    bigtime_t duration = -1;
    Pass pass;
    media_private::FrameCorrections corrections;
};
Decoded DecodeFile(const std::filesystem::path& path, media_format request = ShortAt44100());

// Frames in bytes of 16-bit samples of format's channel count.
int64_t FramesIn(const std::vector<uint8_t>& bytes, const media_format& format);

// Sets the threads a long stream may be decoded on in ranges, for the object's lifetime: 0 is
// the serial pass.
class RangeThreads {
public:
    explicit RangeThreads(int threads);
    ~RangeThreads();
    RangeThreads(const RangeThreads&) = delete;
    RangeThreads& operator=(const RangeThreads&) = delete;
};

// The shared stereo fixture, repeated to frames at rate and swelling over time so that no two
// seconds are alike: mono (a mix), stereo or 5.1 (channels mixed from the two), of 16 or 24
// bits, or silence of that length.
struct SwellingSound {
    std::string name;
    int64_t frames = 0;
    std::string layout = "stereo";
    int bits = 16;
    bool silent = false;
    int rate = 44100;
};
// Writes it as NAME.wav in SharedFolder() and answers its path.
std::filesystem::path MakeSwellingWav(const SwellingSound& sound);

} // namespace media_testing
