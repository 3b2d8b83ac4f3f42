// SPDX-License-Identifier: GPL-3.0-or-later
#include "Import.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <StringView.h>

#include "MainWindow.h"

namespace {

using Raw = media_raw_audio_format;

// The sample formats a decoder may deliver: only 16-bit goes into a bank. The codes a bank
// could take after a conversion are refused as a bad format, the others as an error.
struct SampleFormat {
    uint32 code;
    // What CheckDeliveredFormat returns for this code; anything but B_OK ends its check there.
    status_t verdict;
    const char* words; // for the reason; null where none is ever given
};

// Both the check and the refusal's words read this table. A code without a row is refused with
// B_ERROR and named by its hexadecimal value.
constexpr SampleFormat kSampleFormats[] = {
    {Raw::B_AUDIO_SHORT, B_OK, nullptr},
    {Raw::B_AUDIO_INT, B_MEDIA_BAD_FORMAT, "32-bit integer samples"},
    {Raw::B_AUDIO_UCHAR, B_MEDIA_BAD_FORMAT, "unsigned 8-bit samples"},
    {Raw::B_AUDIO_FLOAT, B_MEDIA_BAD_FORMAT, "32-bit float samples"},
    {Raw::B_AUDIO_DOUBLE, B_ERROR, "64-bit float samples"},
    {Raw::B_AUDIO_CHAR, B_ERROR, "signed 8-bit samples"},
};

const SampleFormat* FindSampleFormat(uint32 code) {
    for (const SampleFormat& known : kSampleFormats) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

std::string SampleFormatName(uint32 code) {
    if (const SampleFormat* known = FindSampleFormat(code); known && known->words) {
        return known->words;
    }
    char text[32];
    std::snprintf(text, sizeof text, "samples of format 0x%x", unsigned(code));
    return text;
}

std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567", then "1,234,567". Stopping at 0 keeps "123" free of a leading comma.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(std::size_t(at), 1, ',');
    }
    return digits;
}

// "48,000 Hz", or "44,100.5 Hz" for a rate that is no whole number.
std::string Rate(float rate) {
    // Written as a negation so that NaN, which fails every comparison, lands here as well. What
    // passes is in range for the conversion to an integer below.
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

// Both the wording and the mark HoldsNoSound looks for: it compares the whole string, so a reason
// with anything added to it would no longer count as "no sound".
constexpr const char* kHoldsNoSound = "not an audio file: it holds no sound that can be decoded";

// What the file is when no decoder could open it.
std::string NotDecodable(const Delivery& delivery, const std::string& path) {
    // Out of descriptors, the file was never looked at: that is no fault of the file.
    if (delivery.opened == B_NO_MORE_FDS) {
        return "it cannot be opened: " + status_text(delivery.opened);
    }
    struct stat info {};
    // errno is read at once, before another call can change it.
    if (::stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "not a regular file but a folder";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    // Without this test an unreadable file would be said to hold no sound, and inside a dropped
    // folder it would be left out instead of refused.
    if (::access(path.c_str(), R_OK) != 0) {
        return std::strerror(errno);
    }
    return kHoldsNoSound;
}

// The rule of CheckDeliveredFormat that the format breaks, in words.
std::string BadFormat(const Delivery& delivery, const std::string& path) {
    if (!delivery.hasTrack) {
        return NotDecodable(delivery, path);
    }
    // Has to precede the tests on the format, which is meaningful only once negotiated is B_OK.
    if (delivery.negotiated != B_OK) {
        return "its decoder cannot deliver 16-bit PCM at 44,100 Hz (" +
               status_text(delivery.negotiated) + ")";
    }
    const Raw& raw = delivery.format;
    // From here on the tests follow the order of CheckDeliveredFormat, so the words name the rule
    // that actually refused the file. A rule added there needs its words here, or the general last
    // line is what the user reads.
    if (raw.format != Raw::B_AUDIO_SHORT) {
        return "it delivers " + SampleFormatName(raw.format) + "; a bank needs 16-bit samples";
    }
    if (raw.frame_rate != 44100.0f) {
        return "it delivers " + Rate(raw.frame_rate) + "; a bank needs 44,100 Hz";
    }
    if (raw.channel_count != 1 && raw.channel_count != 2) {
        return std::to_string(raw.channel_count) + " channels; a bank needs mono or stereo";
    }
    // A 16-bit sample takes two bytes, so a stereo frame takes four: a buffer of 3 bytes is too
    // small for stereo but enough for mono.
    if (raw.buffer_size < raw.channel_count * 2) {
        return "its decoder's buffer holds less than one frame";
    }
    return "its format cannot go into a bank (" + status_text(B_MEDIA_BAD_FORMAT) + ")";
}

std::string NoMemory(const Delivery& delivery, int64 frameCount) {
    if (!delivery.hasTrack || delivery.negotiated != B_OK) {
        return "not enough memory to decode it";
    }
    // Caught before the conversion to unsigned, which would turn -1 into an enormous frame count.
    if (frameCount < 0) {
        return "its decoder announces a negative length";
    }
    // Counts four bytes a frame, two channels of 16 bits, and rounds down: 13,230,000 frames, five
    // minutes, are 52,920,000 bytes and read as 50 MiB.
    return "not enough memory to hold its " + Grouped(std::uint64_t(frameCount)) + " frames (" +
           Grouped(std::uint64_t(frameCount) * 4 / (1 << 20)) + " MiB as a sample)";
}

} // namespace

// A request, not a guarantee: what the decoder settles on still has to pass CheckDeliveredFormat.
media_format RequestedFormat() {
    media_format format;
    format.type = B_MEDIA_RAW_AUDIO;
    format.u.raw_audio.frame_rate = 44100.0f;
    format.u.raw_audio.format = Raw::B_AUDIO_SHORT;
    return format;
}

status_t CheckDeliveredFormat(const media_raw_audio_format& format) {
    const SampleFormat* sampleFormat = FindSampleFormat(format.format);
    if (sampleFormat == nullptr) {
        return B_ERROR;
    }
    if (sampleFormat->verdict != B_OK) {
        return sampleFormat->verdict;
    }
    // 44100 is exactly representable as a float, so a decoder that delivers the requested rate
    // compares equal.
    if (format.frame_rate != 44100.0f) {
        return B_MEDIA_BAD_FORMAT; // no tolerance: the decoder resamples, the import never does
    }
    // Refused before any buffer is sized from the channel count.
    if (format.channel_count != 1 && format.channel_count != 2) {
        return B_MEDIA_BAD_FORMAT;
    }
    if (format.buffer_size < format.channel_count * 2) {
        return B_MEDIA_BAD_FORMAT; // a buffer that holds not one frame
    }
    return B_OK;
}

// The result alone is ambiguous. B_ERROR stands for a sample format the bank cannot take as well
// as for a file that never gave a track, and delivery tells the two apart.
std::string DescribeRefusal(status_t result, const Delivery& delivery, int64 frameCount,
                            const std::string& path) {
    switch (result) {
    case B_ERROR:
        if (delivery.hasTrack && delivery.negotiated == B_OK) {
            return "it delivers " + SampleFormatName(delivery.format.format) +
                   "; a bank needs 16-bit samples";
        }
        return NotDecodable(delivery, path);
    case B_MEDIA_BAD_FORMAT:
        return BadFormat(delivery, path);
    case B_NO_MEMORY:
        return NoMemory(delivery, frameCount);
    default:
        return status_text(result);
    }
}

bool HoldsNoSound(const std::string& reason) {
    return reason == kHoldsNoSound;
}

std::string LeftOutLine(const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 5;
    std::string line = "left out " + std::to_string(names.size()) +
                       (names.size() == 1 ? " file that holds" : " files that hold") +
                       " no sound: ";
    // The number in front counts every file, the names stop at five: seven files give five names
    // and an ellipsis, exactly five give no ellipsis.
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) {
        line += (i == 0 ? "" : ", ") + names[i];
    }
    return names.size() > kNamed ? line + ", \u2026" : line;
}

// The same request and the same check as the import's own, so that what is decoded ahead is what
// the import will ask for.
std::unique_ptr<BDecodeAhead> DecodeAheadFor(std::vector<entry_ref> refs) {
    return std::make_unique<BDecodeAhead>(
        std::move(refs), RequestedFormat(),
        [](const media_raw_audio_format& format) { return CheckDeliveredFormat(format) == B_OK; });
}

// Goes through the window's AddSample, which only appends. Unlike DropImport::ImportFile it adds
// no row to the sample list.
status_t ImportDropped(MainWindow& window, const entry_ref& ref) {
    std::printf("try lo load %s\n", ref.name.c_str());
    const status_t result = window.AddSample(ref);
    if (result == B_OK) {
        num++;
        // The count is padded to three places, so 7 reads "File In Bank :   7". sizeof bounds the
        // text to the buffer.
        std::snprintf(testo, sizeof testo, "File In Bank : %3d", int(num));
        label->SetText(testo);
    }
    return result;
}
