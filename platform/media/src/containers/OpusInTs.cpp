// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpusInTs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace media_private {

namespace {

constexpr int64_t kPacketBytes = 188;
constexpr uint8_t kSync = 0x47;
// How far a search for the stream's first or last unit goes (about 12 MB) before it gives up.
constexpr int64_t kMostPacketsSearched = 1 << 16;
// An access unit's size takes one byte per 255 of it: far more than any Opus packet needs.
constexpr size_t kMostSizeBytes = 1024;
// The prefix of every control header: eleven bits set.
constexpr unsigned kControlPrefix = 0x3ff;

// What one control header says.
struct ControlHeader {
    int64_t startTrim = 0;
    int64_t endTrim = 0;
    int64_t unitBytes = 0; // of the Opus packet that follows
};

enum class Parse { Incomplete, Malformed, Complete };

// Parses the control header at the start of bytes; length is how many bytes it takes.
Parse ParseHeader(const std::vector<uint8_t>& bytes, ControlHeader* header, size_t* length) {
    if (bytes.size() < 2) {
        return Parse::Incomplete;
    }
    const unsigned first = unsigned(bytes[0]) << 8 | bytes[1];
    if (first >> 5 != kControlPrefix) {
        return Parse::Malformed;
    }
    const bool startTrim = (first >> 4 & 1) != 0;
    const bool endTrim = (first >> 3 & 1) != 0;
    const bool extension = (first >> 2 & 1) != 0;
    size_t at = 2;
    header->unitBytes = 0;
    for (;;) {
        if (at >= bytes.size()) {
            return Parse::Incomplete;
        }
        if (at - 2 >= kMostSizeBytes) {
            return Parse::Malformed;
        }
        const uint8_t part = bytes[at++];
        header->unitBytes += part;
        if (part != 0xff) {
            break;
        }
    }
    // The trims are 13-bit counts, each in two bytes.
    const auto trim = [&](bool present, int64_t* value) {
        if (!present) {
            *value = 0;
            return true;
        }
        if (at + 2 > bytes.size()) {
            return false;
        }
        *value = int64_t(bytes[at] & 0x1f) << 8 | bytes[at + 1];
        at += 2;
        return true;
    };
    if (!trim(startTrim, &header->startTrim) || !trim(endTrim, &header->endTrim)) {
        return Parse::Incomplete;
    }
    if (extension) {
        if (at >= bytes.size() || at + 1 + bytes[at] > bytes.size()) {
            return Parse::Incomplete;
        }
        at += 1 + size_t(bytes[at]);
    }
    *length = at;
    return Parse::Complete;
}

// Walks the elementary stream's access units as its bytes come: each a control header, then
// the Opus packet.
class UnitWalker {
public:
    // A transport packet whose payload starts a PES packet starts an access unit too.
    void StartUnit() {
        header_.clear();
        skip_ = 0;
        failed_ = false;
    }

    void Feed(const uint8_t* data, size_t size) {
        while (size > 0 && !failed_) {
            if (skip_ > 0) {
                const size_t skipped = size_t(std::min<int64_t>(skip_, int64_t(size)));
                skip_ -= int64_t(skipped);
                data += skipped;
                size -= skipped;
                continue;
            }
            header_.push_back(*data++);
            --size;
            ControlHeader header;
            size_t length = 0;
            const Parse parse = ParseHeader(header_, &header, &length);
            if (parse == Parse::Malformed) {
                failed_ = true; // until the next PES packet starts
            } else if (parse == Parse::Complete) {
                header_.clear();
                skip_ = header.unitBytes;
                if (!first_) {
                    first_ = header;
                }
                last_ = header;
            }
        }
    }

    const std::optional<ControlHeader>& First() const { return first_; }
    // The last header, when the unit it heads came whole.
    std::optional<ControlHeader> LastWhole() const {
        return skip_ == 0 && header_.empty() && !failed_ ? last_ : std::nullopt;
    }

private:
    std::vector<uint8_t> header_; // of the header being read
    int64_t skip_ = 0;            // bytes of the current Opus packet still to pass
    bool failed_ = false;
    std::optional<ControlHeader> first_;
    std::optional<ControlHeader> last_;
};

class TransportReader {
public:
    explicit TransportReader(const InputFile& file) : descriptor_(file.Descriptor()) {
        struct stat info {};
        if (fstat(descriptor_, &info) == 0) {
            packets_ = int64_t(info.st_size) / kPacketBytes;
        }
    }

    int64_t Packets() const { return packets_; }

    // Packet index, into packet_; false where it cannot be read or is not a transport packet.
    bool Read(int64_t index) {
        size_t done = 0;
        while (done < sizeof packet_) {
            const ssize_t got = pread(descriptor_, packet_ + done, sizeof packet_ - done,
                                      off_t(index * kPacketBytes + int64_t(done)));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += size_t(got);
        }
        return packet_[0] == kSync;
    }

    int Pid() const { return (packet_[1] & 0x1f) << 8 | packet_[2]; }
    bool StartsUnit() const { return (packet_[1] & 0x40) != 0; }

    // The part of the packet's payload that belongs to the elementary stream: past the
    // adaptation field and, where a PES packet starts, past its header. Empty where there is
    // none or the packet does not add up.
    std::pair<const uint8_t*, size_t> StreamBytes() const {
        const int control = packet_[3] >> 4 & 3;
        size_t at = 4;
        if (control & 2) {
            at += 1 + size_t(packet_[4]);
        }
        if (!(control & 1) || at >= sizeof packet_) {
            return {nullptr, 0};
        }
        if (StartsUnit()) {
            const uint8_t* pes = packet_ + at;
            if (sizeof packet_ - at < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) {
                return {nullptr, 0};
            }
            at += 9 + size_t(pes[8]);
            if (at >= sizeof packet_) {
                return {nullptr, 0};
            }
        }
        return {packet_ + at, sizeof packet_ - at};
    }

private:
    int descriptor_;
    int64_t packets_ = 0;
    uint8_t packet_[kPacketBytes] = {};
};

// Feeds the units of pid from packet index from on; stops at the end, at a packet that is not
// one, or once done says so.
template <typename Done>
void Walk(TransportReader& reader, int pid, int64_t from, UnitWalker* walker, Done done) {
    bool started = false;
    for (int64_t index = from; index < reader.Packets() && !done(); ++index) {
        if (!reader.Read(index)) {
            return;
        }
        if (reader.Pid() != pid) {
            continue;
        }
        if (reader.StartsUnit()) {
            walker->StartUnit();
            started = true;
        }
        if (started) {
            const auto [data, size] = reader.StreamBytes();
            walker->Feed(data, size);
        }
    }
}

int64_t StartTrim(TransportReader& reader, int pid) {
    UnitWalker walker;
    int64_t searched = 0;
    Walk(reader, pid, 0, &walker,
         [&] { return walker.First().has_value() || ++searched > kMostPacketsSearched; });
    return walker.First() ? walker.First()->startTrim : 0;
}

int64_t EndTrim(TransportReader& reader, int pid) {
    // The last packet of the stream that starts a PES packet, searched for from the end.
    int64_t last = -1;
    const int64_t lowest = std::max<int64_t>(0, reader.Packets() - kMostPacketsSearched);
    for (int64_t index = reader.Packets() - 1; index >= lowest && last < 0; --index) {
        if (!reader.Read(index)) {
            return 0;
        }
        if (reader.Pid() == pid && reader.StartsUnit()) {
            last = index;
        }
    }
    if (last < 0) {
        return 0;
    }
    UnitWalker walker;
    Walk(reader, pid, last, &walker, [] { return false; });
    const std::optional<ControlHeader> header = walker.LastWhole();
    return header ? header->endTrim : 0;
}

bool IsTransportStream(const AVFormatContext& demuxer) {
    return std::string(demuxer.iformat->name) == "mpegts";
}

} // namespace

OpusTrim StatedOpusTrim(const InputFile& file, int pid) {
    TransportReader reader(file);
    OpusTrim trim;
    trim.start = StartTrim(reader, pid);
    trim.end = EndTrim(reader, pid);
    return trim;
}

void ApplyOpusStartTrim(const InputFile& file, AVFormatContext* demuxer) {
    if (!IsTransportStream(*demuxer)) {
        return;
    }
    for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
        AVCodecParameters& parameters = *demuxer->streams[i]->codecpar;
        // The identification header: "OpusHead", version, channels, pre-skip (16 bits, little
        // end first), ...
        if (parameters.codec_id != AV_CODEC_ID_OPUS || parameters.extradata_size < 19 ||
            std::memcmp(parameters.extradata, "OpusHead", 8) != 0 ||
            parameters.extradata[10] != 0 || parameters.extradata[11] != 0) {
            continue;
        }
        TransportReader reader(file);
        const int64_t start = StartTrim(reader, demuxer->streams[i]->id);
        parameters.extradata[10] = uint8_t(start & 0xff);
        parameters.extradata[11] = uint8_t(start >> 8);
    }
}

} // namespace media_private
