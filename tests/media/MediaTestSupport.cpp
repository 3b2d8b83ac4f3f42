// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "MediaFile.h"
#include "MediaTrack.h"
#include "RangeThreads.h"
#include "TestSupport.h"

namespace media_testing {

using audio_fixtures::Fixture;
using audio_fixtures::Kind;

namespace {

// Bytes after the read buffer that no read may touch.
constexpr size_t kGuardBytes = 256;
// Not zero, so that silence written past the end of the buffer shows up as well.
constexpr uint8_t kGuardByte = 0xa5;

} // namespace

const std::filesystem::path& SharedFolder() {
    static testing_support::TempDir folder;
    return folder.path();
}

// Made at the first request for each kind. References into a std::map stay valid as other kinds
// are added, so callers may keep them.
const Fixture& SharedFixture(Kind kind) {
    static std::map<Kind, Fixture> made;
    auto found = made.find(kind);
    if (found == made.end()) {
        found = made.emplace(kind, audio_fixtures::Make(kind, SharedFolder())).first;
    }
    return found->second;
}

entry_ref RefFor(const std::filesystem::path& path) {
    entry_ref ref;
    get_ref_for_path(path.c_str(), &ref);
    return ref;
}

media_format ShortAt44100() {
    media_format format;
    format.type = B_MEDIA_RAW_AUDIO;
    format.u.raw_audio.frame_rate = 44100.0f;
    format.u.raw_audio.format = media_raw_audio_format::B_AUDIO_SHORT;
    return format;
}

bool BankTakes(const media_raw_audio_format& format) {
    return format.format == media_raw_audio_format::B_AUDIO_SHORT &&
           format.frame_rate == 44100.0f &&
           (format.channel_count == 1 || format.channel_count == 2) &&
           format.buffer_size >= format.channel_count * 2;
}

// The format must be the negotiated one, as it gives the buffer and frame sizes. The pass ends at
// the first status other than B_OK, or at a read that breaks the buffer's limits; in that second
// case end is still B_OK and withinBuffer is false.
Pass ReadToEnd(BMediaTrack& track, const media_format& format) {
    const size_t bufferSize = format.u.raw_audio.buffer_size;
    // The masked bits of the sample format are the bytes per sample: 2 for 16-bit, so a stereo
    // frame takes 4.
    const size_t frameBytes =
        size_t(format.u.raw_audio.channel_count) *
        (format.u.raw_audio.format & media_raw_audio_format::B_AUDIO_SIZE_MASK);
    std::vector<uint8_t> buffer(bufferSize + kGuardBytes);
    Pass pass;
    while (true) {
        std::memset(buffer.data() + bufferSize, kGuardByte, kGuardBytes);
        // A read that returns B_OK without setting frames leaves -1 here and fails the range check
        // below.
        int64 frames = -1;
        media_header header;
        pass.end = track.ReadFrames(buffer.data(), &frames, &header);
        // Checked before the status, so the read that ends the pass is covered too.
        for (size_t i = bufferSize; i < buffer.size(); ++i) {
            pass.withinBuffer = pass.withinBuffer && buffer[i] == kGuardByte;
        }
        if (pass.end != B_OK) {
            break;
        }
        const size_t bytes = size_t(frames) * frameBytes;
        pass.withinBuffer = pass.withinBuffer && frames >= 0 && bytes <= bufferSize;
        pass.headersAgree = pass.headersAgree && header.size_used == bytes;
        // Has to come before the copy, which would run past the vector's end if the read claimed
        // too many bytes.
        if (!pass.withinBuffer) {
            break;
        }
        pass.bytes.insert(pass.bytes.end(), buffer.begin(), buffer.begin() + long(bytes));
        pass.reads++;
    }
    return pass;
}

Decoded DecodeFile(const std::filesystem::path& path, media_format request) {
    Decoded decoded;
    const entry_ref ref = RefFor(path);
    BMediaFile file(&ref);
    decoded.initStatus = file.InitCheck();
    // Asked for even when InitCheck failed; a null track then ends the decode early with both
    // facts recorded.
    BMediaTrack* track = file.TrackAt(0);
    decoded.hasTrack = track != nullptr;
    if (track == nullptr) {
        return decoded;
    }
    decoded.format = request;
    decoded.formatStatus = track->DecodedFormat(&decoded.format);
    if (decoded.formatStatus != B_OK) {
        return decoded;
    }
    int64 frame = 0;
    track->SeekToFrame(&frame);
    // Taken before the first read, so that a test can compare the promised length with what was
    // delivered.
    decoded.announced = track->CountFrames();
    decoded.pass = ReadToEnd(*track, decoded.format);
    decoded.duration = track->Duration();
    // Has to be read before the track is given back.
    decoded.corrections = media_private::CorrectionsOf(*track);
    file.ReleaseTrack(track);
    return decoded;
}

// An incomplete last frame is dropped: 10 bytes of 16-bit stereo count as 2 frames. A format with
// no channels or sample size gives 0 instead of a division by zero.
int64_t FramesIn(const std::vector<uint8_t>& bytes, const media_format& format) {
    const size_t frameBytes =
        size_t(format.u.raw_audio.channel_count) *
        (format.u.raw_audio.format & media_raw_audio_format::B_AUDIO_SIZE_MASK);
    return frameBytes == 0 ? 0 : int64_t(bytes.size() / frameBytes);
}

RangeThreads::RangeThreads(int threads) {
    media_private::SetMostRangeThreads(threads);
}

RangeThreads::~RangeThreads() {
    // Sets -1 rather than the earlier value, so the end of a nested object also ends the outer
    // one's setting.
    media_private::SetMostRangeThreads(-1);
}

std::filesystem::path MakeSwellingWav(const SwellingSound& sound) {
    // The input loops without end, so atrim is what stops ffmpeg. It follows aresample because it
    // counts samples at the new rate: 88200 frames at 44100 Hz last two seconds. The volume moves
    // between 0.3 and 1.0.
    std::string filter = "aresample=" + std::to_string(sound.rate) +
                         ",atrim=end_sample=" + std::to_string(sound.frames) +
                         ",volume='0.3+0.7*abs(sin(t/3))':eval=frame";
    // The weights in each mix add up to at most 1 in size, so mixing cannot push a sample past
    // full scale. Any other layout name leaves the sound stereo.
    if (sound.layout == "mono") {
        filter += ",pan=mono|c0=0.6*c0+0.4*c1";
    } else if (sound.layout == "5.1") {
        filter += ",pan=5.1|c0=c0|c1=c1|c2=0.5*c0+0.5*c1|c3=0.3*c0|c4=-0.7*c1|c5=0.6*c0+-0.2*c1";
    }
    if (sound.silent) {
        filter += ",volume=0";
    }
    const std::string input = SharedFixture(audio_fixtures::Kind::Stereo16).path.string();
    // The name alone picks the file, so sounds with different settings need different names or the
    // later one replaces the earlier.
    const std::filesystem::path wav = SharedFolder() / (sound.name + ".wav");
    EXPECT_EQ(
        audio_fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-stream_loop", "-1",
                                    "-i", input, "-af", filter, "-c:a",
                                    sound.bits == 24 ? "pcm_s24le" : "pcm_s16le", wav.string()}),
        0);
    return wav;
}

} // namespace media_testing
