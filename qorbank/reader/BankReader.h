// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the layout of a bank file: its samples and whether the bank is whole. Every length is
// checked against the file's size before it is used, so any file, however damaged, gives an
// answer without reading past its end or allocating what a length claims.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bank {

struct Sample {
    std::uint64_t index = 0; // 1 for the bank's first sample
    std::uint64_t begin = 0; // offset of the begin record
    // The name as stored, cut to kNameKept bytes; nameLength is its full length.
    std::string name;
    std::uint64_t nameLength = 0;
    std::uint64_t soundOffset = 0; // first byte of the frames
    std::uint64_t soundLength = 0; // bytes, a multiple of the frame size
    std::uint64_t end = 0;         // offset just past the end record

    std::uint64_t Frames() const;
    double Seconds() const;
};

// How much of a sample name is kept in memory; names are leaf names, far shorter.
constexpr std::uint64_t kNameKept = 4096;

// A bank is judged by what its bytes can still be: records that a bank cut short ends in are
// no damage, but whole samples past a bad record, or past an end record, show that the bad
// record is not where the bank was cut.
enum class Verdict {
    WellFormed, // header, whole samples and the end record, and no whole sample after it
    CutShort,   // a true beginning of a bank, then part of a sample or of the end record
    Damaged,    // a record that no bank holds at that place, or no bank header
};

struct Layout {
    std::uint64_t fileSize = 0;
    Verdict verdict = Verdict::Damaged;
    std::vector<Sample> samples; // the whole samples, in order, unless they were streamed
    std::uint64_t count = 0;     // of whole samples, kept or streamed
    Sample last;                 // the last whole one, when count > 0

    // Where the whole part of the bank ends: past the header or the last whole sample; 0 when
    // even the header is not whole.
    std::uint64_t wholeEnd = 0;

    // WellFormed: the end record's offset, and the bytes after it, which are not part of the
    // bank.
    std::uint64_t endRecord = 0;
    std::uint64_t trailingBytes = 0;

    // CutShort and Damaged: the offset of the record that is missing or wrong, and what is
    // wrong with it in words. A file without a bank header is damaged at offset 0, with its
    // whole part ending at 0, and its problem begins "not a bank file".
    std::uint64_t problemOffset = 0;
    std::string problem;
};

// Receives each whole sample as the scan reaches it, instead of Layout::samples: the memory a
// scan takes is then independent of the number of samples.
using SampleSink = std::function<void(const Sample&)>;

// Scans the bank open on fd (positioned reads only). False with a system message in error when
// the file cannot be read.
bool ScanBank(int fd, Layout& layout, std::string& error, const SampleSink& each = {});

// Opens path read-only and scans it; error names the reason, e.g. "No such file or directory"
// or "is a directory".
bool ReadBank(const std::filesystem::path& path, Layout& layout, std::string& error,
              const SampleSink& each = {});

// Finds the first whole sample whose name record begins at or after from: a name record, a
// sound record of whole frames and a sample's end record laid end to end, all within the file.
// Its begin record, which says nothing a sample needs, may be damaged; found.begin is where it
// belongs, found.index is 0. found.end is 0 when there is none. Reads only the parts of the
// file that hold data, so holes cost nothing. False when the file cannot be read.
bool FindWholeSample(int fd, std::uint64_t from, std::uint64_t fileSize, Sample& found,
                     std::string& error);

// Sets zero when every byte from offset to the end of the file is zero: what a file system
// leaves where data was announced but never reached the disk. Holes are skipped unread. False
// when the file cannot be read.
bool ZeroFrom(int fd, std::uint64_t offset, std::uint64_t fileSize, bool& zero, std::string& error);

} // namespace bank
