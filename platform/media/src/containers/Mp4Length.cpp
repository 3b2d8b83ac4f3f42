// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mp4Length.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace media_private {

namespace {

// A hostile file of countless tiny boxes costs no more than this many reads.
constexpr int kMostBoxes = 100000;
// Each box read whole is one of the small header boxes; larger ones are not what they claim.
constexpr int64 kMostHeaderBoxBytes = 4096;
constexpr uint32 kFixedRate = 0x10000; // 1.0 in 16.16

class BoxReader {
public:
    explicit BoxReader(int descriptor) : descriptor_(descriptor) {}

    bool Read(int64 offset, void* data, size_t size) {
        auto* out = static_cast<uint8*>(data);
        while (size > 0) {
            const ssize_t done = pread(descriptor_, out, size, off_t(offset));
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                return false;
            }
            out += done;
            size -= size_t(done);
            offset += done;
        }
        return true;
    }

    bool Spend() { return ++boxes_ <= kMostBoxes; }

private:
    int descriptor_;
    int boxes_ = 0;
};

uint64 Big(const uint8* bytes, int count) {
    uint64 value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

struct Box {
    std::array<char, 4> type{};
    int64 body = 0; // offset of the body
    int64 end = 0;  // offset past the box
    bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
    int64 Size() const { return end - body; }
};

// The box at offset, which must end by end.
std::optional<Box> BoxAt(BoxReader& reader, int64 offset, int64 end) {
    uint8 header[16];
    if (end - offset < 8 || !reader.Spend() || !reader.Read(offset, header, 8)) {
        return std::nullopt;
    }
    Box box;
    std::memcpy(box.type.data(), header + 4, 4);
    uint64 size = Big(header, 4);
    int64 headerBytes = 8;
    if (size == 1) {
        if (end - offset < 16 || !reader.Read(offset + 8, header + 8, 8)) {
            return std::nullopt;
        }
        size = Big(header + 8, 8);
        headerBytes = 16;
    } else if (size == 0) {
        size = uint64(end - offset); // to the end of what holds it
    }
    if (size < uint64(headerBytes) || size > uint64(end - offset)) {
        return std::nullopt;
    }
    box.body = offset + headerBytes;
    box.end = offset + int64(size);
    return box;
}

// The first box of the given type among the children in [offset, end).
std::optional<Box> Find(BoxReader& reader, int64 offset, int64 end, const char* type) {
    while (offset < end) {
        const std::optional<Box> box = BoxAt(reader, offset, end);
        if (!box) {
            return std::nullopt;
        }
        if (box->Is(type)) {
            return box;
        }
        offset = box->end;
    }
    return std::nullopt;
}

// A small box's body, whole.
std::optional<std::vector<uint8>> Body(BoxReader& reader, const Box& box) {
    if (box.Size() > kMostHeaderBoxBytes) {
        return std::nullopt;
    }
    std::vector<uint8> body(size_t(box.Size()));
    if (!reader.Read(box.body, body.data(), body.size())) {
        return std::nullopt;
    }
    return body;
}

// The time scale and duration of an mvhd or mdhd box (the same layout up to there).
struct Timing {
    int64 timeScale = 0;
    uint64 duration = 0;
};

std::optional<Timing> TimingOf(BoxReader& reader, const Box& box) {
    const std::optional<std::vector<uint8>> body = Body(reader, box);
    if (!body || body->empty()) {
        return std::nullopt;
    }
    const bool wide = (*body)[0] == 1;
    const size_t at = wide ? 20 : 12;
    if (body->size() < at + (wide ? 12 : 8)) {
        return std::nullopt;
    }
    Timing timing;
    timing.timeScale = int64(Big(body->data() + at, 4));
    timing.duration = Big(body->data() + at + 4, wide ? 8 : 4);
    return timing;
}

std::optional<uint32> TrackIdOf(BoxReader& reader, const Box& tkhd) {
    const std::optional<std::vector<uint8>> body = Body(reader, tkhd);
    if (!body || body->empty()) {
        return std::nullopt;
    }
    const size_t at = (*body)[0] == 1 ? 20 : 12;
    if (body->size() < at + 4) {
        return std::nullopt;
    }
    return uint32(Big(body->data() + at, 4));
}

struct Edit {
    uint64 duration = 0; // in the movie's time scale
    int64 mediaTime = 0; // in the media's
};

// The one edit of an elst box; nothing for several, an empty one, or another rate.
std::optional<Edit> OneEdit(BoxReader& reader, const Box& elst) {
    const std::optional<std::vector<uint8>> body = Body(reader, elst);
    if (!body || body->size() < 8) {
        return std::nullopt;
    }
    const bool wide = (*body)[0] == 1;
    const size_t entryBytes = wide ? 20 : 12;
    if (Big(body->data() + 4, 4) != 1 || body->size() < 8 + entryBytes) {
        return std::nullopt;
    }
    const uint8* entry = body->data() + 8;
    const int width = wide ? 8 : 4;
    Edit edit;
    edit.duration = Big(entry, width);
    const uint64 time = Big(entry + width, width);
    const bool negative = wide ? int64(time) < 0 : int32(uint32(time)) < 0;
    if (negative || Big(entry + 2 * width, 4) != kFixedRate) {
        return std::nullopt;
    }
    edit.mediaTime = int64(time);
    return edit;
}

// The children of a meta box start after its version and flags.
constexpr int64 kFullBoxHeaderBytes = 4;

// A box's body as text, past the given number of leading bytes.
std::optional<std::string> TextOf(BoxReader& reader, const Box& box, int64 skip) {
    const std::optional<std::vector<uint8>> body = Body(reader, box);
    if (!body || int64(body->size()) < skip) {
        return std::nullopt;
    }
    return std::string(body->begin() + skip, body->end());
}

// The length in iTunes' gapless tag (a "----" item of moov/udta/meta/ilst named iTunSMPB in the
// com.apple.iTunes space): hexadecimal words, of which the second is the encoder's priming, the
// third its padding and the fourth the original's length.
std::optional<int64> GaplessLength(BoxReader& reader, const Box& moov) {
    const std::optional<Box> udta = Find(reader, moov.body, moov.end, "udta");
    const std::optional<Box> meta =
        udta ? Find(reader, udta->body, udta->end, "meta") : std::nullopt;
    if (!meta || meta->Size() < kFullBoxHeaderBytes) {
        return std::nullopt;
    }
    const std::optional<Box> ilst =
        Find(reader, meta->body + kFullBoxHeaderBytes, meta->end, "ilst");
    for (int64 at = ilst ? ilst->body : 0; ilst && at < ilst->end;) {
        const std::optional<Box> item = Find(reader, at, ilst->end, "----");
        if (!item) {
            return std::nullopt;
        }
        at = item->end;
        const std::optional<Box> mean = Find(reader, item->body, item->end, "mean");
        const std::optional<Box> name = Find(reader, item->body, item->end, "name");
        const std::optional<Box> data = Find(reader, item->body, item->end, "data");
        if (!mean || !name || !data ||
            TextOf(reader, *mean, kFullBoxHeaderBytes) != "com.apple.iTunes" ||
            TextOf(reader, *name, kFullBoxHeaderBytes) != "iTunSMPB") {
            continue;
        }
        // The data box's type and locale come before the text.
        const std::optional<std::string> text = TextOf(reader, *data, 8);
        if (!text) {
            return std::nullopt;
        }
        std::istringstream words(*text);
        std::string word;
        std::vector<uint64> values;
        while (values.size() < 4 && words >> word) {
            if (word.empty() || word.size() > 16 ||
                word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                return std::nullopt;
            }
            values.push_back(std::stoull(word, nullptr, 16));
        }
        // FFmpeg skips a priming below 16,384 frames and ignores a larger one, which would
        // then stay in the sound: the length counts from where the decoder starts.
        constexpr uint64 kMostSkippedPriming = 16383;
        if (values.size() < 4 || values[1] > kMostSkippedPriming || values[3] == 0 ||
            values[3] > uint64(std::numeric_limits<int64>::max() / 2)) {
            return std::nullopt;
        }
        return int64(values[3]);
    }
    return std::nullopt;
}

// How many tracks the movie has.
int CountTracks(BoxReader& reader, const Box& moov) {
    int tracks = 0;
    for (int64 at = moov.body; at < moov.end;) {
        const std::optional<Box> trak = Find(reader, at, moov.end, "trak");
        if (!trak) {
            break;
        }
        ++tracks;
        at = trak->end;
    }
    return tracks;
}

// The media's length as its one edit leaves it: from the edit's start, and cut where the edit
// ends, unless the media ends inside the movie tick the edit's duration names (the edit's end,
// in the media's time scale, lies before that tick's end).
std::optional<Mp4Length> Edited(Mp4Length length, const Edit& edit, int64 movieTimeScale) {
    if (movieTimeScale <= 0 || edit.mediaTime >= length.frames ||
        edit.duration > uint64(std::numeric_limits<int64>::max() / 2)) {
        return std::nullopt;
    }
    length.frames -= edit.mediaTime;
    const int64 tickEnd =
        av_rescale_rnd(int64(edit.duration) + 1, length.timeScale, movieTimeScale, AV_ROUND_UP);
    if (length.frames >= tickEnd) {
        length.frames = av_rescale_rnd(int64(edit.duration), length.timeScale, movieTimeScale,
                                       AV_ROUND_NEAR_INF);
    }
    return length;
}

} // namespace

std::optional<Mp4Length> StatedMp4Length(const InputFile& file, int trackId) {
    struct stat info {};
    if (fstat(file.Descriptor(), &info) != 0) {
        return std::nullopt;
    }
    BoxReader reader(file.Descriptor());
    const std::optional<Box> moov = Find(reader, 0, info.st_size, "moov");
    if (!moov) {
        return std::nullopt;
    }
    const std::optional<Box> mvhd = Find(reader, moov->body, moov->end, "mvhd");
    // A time scale of 0 where the movie states none.
    const Timing movie = mvhd ? TimingOf(reader, *mvhd).value_or(Timing{}) : Timing{};
    for (int64 at = moov->body; at < moov->end;) {
        const std::optional<Box> trak = Find(reader, at, moov->end, "trak");
        if (!trak) {
            return std::nullopt;
        }
        at = trak->end;
        const std::optional<Box> tkhd = Find(reader, trak->body, trak->end, "tkhd");
        if (!tkhd || TrackIdOf(reader, *tkhd) != uint32(trackId)) {
            continue;
        }
        const std::optional<Box> mdia = Find(reader, trak->body, trak->end, "mdia");
        const std::optional<Box> mdhd =
            mdia ? Find(reader, mdia->body, mdia->end, "mdhd") : std::nullopt;
        const std::optional<Timing> media = mdhd ? TimingOf(reader, *mdhd) : std::nullopt;
        if (!media || media->timeScale <= 0 || media->duration == 0 ||
            media->duration > uint64(std::numeric_limits<int64>::max() / 2)) {
            return std::nullopt;
        }
        Mp4Length length;
        length.timeScale = media->timeScale;
        length.frames = int64(media->duration);
        const std::optional<Box> edts = Find(reader, trak->body, trak->end, "edts");
        if (!edts) {
            // Without an edit, a gapless tag of the movie's only track says where the sound
            // ends (FFmpeg skips the priming it names).
            if (CountTracks(reader, *moov) == 1) {
                length.frames = GaplessLength(reader, *moov).value_or(length.frames);
            }
            return length;
        }
        const std::optional<Box> elst = Find(reader, edts->body, edts->end, "elst");
        const std::optional<Edit> edit = elst ? OneEdit(reader, *elst) : std::nullopt;
        if (!edit) {
            return std::nullopt;
        }
        return Edited(length, *edit, movie.timeScale);
    }
    return std::nullopt;
}

} // namespace media_private
