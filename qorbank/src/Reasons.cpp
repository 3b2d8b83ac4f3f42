/*
 * Turns the status of a refused file into words a person can act on. RefusalReason chooses by
 * status; where the status alone says too little, a Probe opens the file again and asks its
 * decoder for 16-bit sound at 44,100 Hz, and what the decoder offers decides the words. When no
 * track can be had, the file system is asked instead whether the path is missing, a folder or
 * unreadable. Nothing is kept between calls, so the answer describes the file as it is at this
 * second look.
 */
#include "Reasons.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <Entry.h>
#include <MediaDefs.h>
#include <MediaFile.h>
#include <MediaTrack.h>

namespace qorbank {

namespace {

// Works from the right, so an insertion never shifts the places still to come: 1234567 gets a
// comma at 4, then at 1, and becomes 1,234,567. The loop ends before 0, so 123 gets no leading
// comma.
std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(std::size_t(at), 1, ',');
    }
    return digits;
}

// "48,000 Hz", or "44,100.5 Hz" for a rate that is no whole number.
std::string Rate(float rate) {
    // Negated so that NaN, which fails both comparisons, lands here too; the conversion to an
    // integer below is undefined for NaN and for values out of range.
    if (!(rate >= 0 && rate < 1e12f)) {
        return "a frame rate of " + std::to_string(rate);
    }
    const auto whole = std::uint64_t(rate);
    std::string text = Grouped(whole);
    if (const float fraction = rate - float(whole); fraction > 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%.3g", double(fraction));
        text += std::string(digits).substr(1); // ".5" from "0.5"
    }
    return text + " Hz";
}

std::string SampleFormatName(uint32 format) {
    switch (format) {
    case media_raw_audio_format::B_AUDIO_FLOAT:
        return "32-bit float samples";
    case media_raw_audio_format::B_AUDIO_DOUBLE:
        return "64-bit float samples";
    case media_raw_audio_format::B_AUDIO_INT:
        return "32-bit integer samples";
    case media_raw_audio_format::B_AUDIO_UCHAR:
        return "unsigned 8-bit samples";
    case media_raw_audio_format::B_AUDIO_CHAR:
        return "signed 8-bit samples";
    default:
        char code[32];
        std::snprintf(code, sizeof code, "samples of format 0x%x", unsigned(format));
        return code;
    }
}

// What the file is when it is not something a decoder can open.
std::string NotDecodable(const std::string& path) {
    // The file type is tested before the permission, so a folder is called a folder even when it
    // cannot be read.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "not a regular file but a folder";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return std::strerror(errno);
    }
    return "not an audio file: it holds no sound that can be decoded";
}

// Opens the file as the import does and asks for the same format, to see what it delivers.
struct Probe {
    std::unique_ptr<BMediaFile> file;
    BMediaTrack* track = nullptr; // belongs to file
    status_t status = B_ERROR;
    media_format format;

    // Returns early with track null and status still B_ERROR when the path or its first track
    // cannot be had. Test track first, then status; format tells what is delivered only when
    // status is B_OK.
    explicit Probe(const std::string& path) {
        entry_ref ref;
        if (get_ref_for_path(path.c_str(), &ref) != B_OK) {
            return;
        }
        file = std::make_unique<BMediaFile>(&ref);
        track = file->TrackAt(0);
        if (track == nullptr) {
            return;
        }
        format.type = B_MEDIA_RAW_AUDIO;
        format.u.raw_audio.frame_rate = 44100.0f;
        format.u.raw_audio.format = media_raw_audio_format::B_AUDIO_SHORT;
        // The wish goes in through format and the decoder's answer comes back in it, so B_OK does
        // not mean that the wish was met; BadFormat compares field by field.
        status = track->DecodedFormat(&format);
    }
};

std::string BadFormat(const std::string& path) {
    const Probe probe(path);
    if (probe.track == nullptr) {
        return NotDecodable(path);
    }
    if (probe.status != B_OK) {
        return "its decoder cannot deliver 16-bit PCM at 44,100 Hz (" + status_text(probe.status) +
               ")";
    }
    const media_raw_audio_format& raw = probe.format.u.raw_audio;
    if (raw.format != media_raw_audio_format::B_AUDIO_SHORT) {
        return "it delivers " + SampleFormatName(raw.format) + "; a bank needs 16-bit samples";
    }
    if (raw.frame_rate != 44100.0f) {
        return "it delivers " + Rate(raw.frame_rate) + "; a bank needs 44,100 Hz";
    }
    if (raw.channel_count != 1 && raw.channel_count != 2) {
        return std::to_string(raw.channel_count) + " channels; a bank needs mono or stereo";
    }
    // A 16-bit sample takes 2 bytes, so a stereo frame takes 4: a buffer of 3 bytes is refused
    // here, one of 4 is not.
    if (raw.buffer_size < raw.channel_count * 2) {
        return "its decoder's buffer holds less than one frame";
    }
    return "its format cannot go into a bank (" + status_text(B_MEDIA_BAD_FORMAT) + ")";
}

std::string NoMemory(const std::string& path) {
    const Probe probe(path);
    if (probe.track == nullptr || probe.status != B_OK) {
        return "not enough memory to decode it";
    }
    const int64 frames = probe.track->CountFrames();
    if (frames < 0) {
        return "its decoder announces a negative length";
    }
    // Counts 4 bytes a frame, two channels of 16 bits, and rounds down: 26,460,000 frames are
    // 105,840,000 bytes, shown as 100 MiB.
    return "not enough memory to hold its " + Grouped(std::uint64_t(frames)) + " frames (" +
           Grouped(std::uint64_t(frames) * 4 / (1 << 20)) + " MiB as a sample)";
}

} // namespace

std::string RefusalReason(status_t status, const std::string& path) {
    switch (status) {
    case B_ERROR: {
        const Probe probe(path);
        if (probe.track != nullptr && probe.status == B_OK) {
            return "it delivers " + SampleFormatName(probe.format.u.raw_audio.format) +
                   "; a bank needs 16-bit samples";
        }
        return NotDecodable(path);
    }
    case B_MEDIA_BAD_FORMAT:
        return BadFormat(path);
    case B_NO_MEMORY:
        return NoMemory(path);
    default:
        return status_text(status);
    }
}

} // namespace qorbank
