// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankText.h"

#include <algorithm>

#include "BankFormat.h"
#include "Io.h"
#include "Text.h"

namespace qorbank {

// The stored name goes through Printable because it comes from the file. A name longer than
// kNameKept bytes appears cut, since the layout keeps no more of it.
std::string Describe(const bank::Sample& sample) {
    return "sample " + std::to_string(sample.index) + " \"" + Printable(sample.name) + "\"";
}

// Works from count and last, not from samples, so it also holds for a scan that streamed its
// samples to a sink and left that vector empty.
std::string LastWholePart(const bank::Layout& layout) {
    if (layout.count == 0) {
        // With no whole sample, wholeEnd is either 0 or the end of the header. The 26 is written
        // out in the text, so it must change if the header's size does.
        return layout.wholeEnd == 0 ? "not even the header is whole"
                                    : "no sample is whole; the header ends at offset 26";
    }
    const bank::Sample& last = layout.last;
    return "the last whole sample is " + std::to_string(last.index) + " \"" + Printable(last.name) +
           "\", at offset " + std::to_string(last.begin) + ", ending at offset " +
           std::to_string(last.end);
}

std::string Diagnosis(const bank::Layout& layout) {
    const std::string where = "at offset " + std::to_string(layout.problemOffset) + ", ";
    switch (layout.verdict) {
    case bank::Verdict::WellFormed:
        if (layout.trailingBytes == 0) {
            return "well-formed";
        }
        // The verdict is still WellFormed here, so a caller that needs a bank with nothing after
        // it must test trailingBytes too, as CheckAdded does.
        return std::to_string(layout.trailingBytes) + " bytes after the end record (offset " +
               std::to_string(layout.endRecord) + ") are not part of the bank";
    case bank::Verdict::CutShort:
        return "incomplete, no end record: " + where + layout.problem + "; " +
               LastWholePart(layout);
    case bank::Verdict::Damaged:
        // Without a whole header the problem text already says that this is not a bank file, so an
        // offset would add nothing.
        return layout.wholeEnd == 0 ? layout.problem : "damaged: " + where + layout.problem;
    }
    return {};
}

// Reads one little-endian field, a tag or a length. On a failed read it returns false and leaves
// tag as the caller set it.
bool TagAt(int fd, std::uint64_t offset, std::int64_t& tag) {
    std::uint8_t bytes[bank::kFieldBytes];
    std::string error;
    if (!ReadAllAt(fd, offset, bytes, sizeof bytes, error)) {
        return false;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < bank::kFieldBytes; ++i) {
        // Widened before the shift, as a byte would otherwise be shifted as an int. Bytes 02 01
        // followed by zeros give 2 + 256 = 258.
        value |= std::uint64_t(bytes[i]) << (8 * i);
    }
    tag = std::int64_t(value);
    return true;
}

namespace {

std::string Samples(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

// The partial sample that begins at begin: its name when its name record is whole, and how
// much of its sound is there when its sound record's head is.
std::string PartialSample(int fd, std::uint64_t begin, std::uint64_t index,
                          std::uint64_t fileSize) {
    std::string text = "sample " + std::to_string(index);
    const std::uint64_t nameHead = begin + bank::kRecordHeadBytes;
    std::int64_t length = 0;
    std::string error;
    // The length comes from the file, so it is bounded before it sizes the string: the sign is
    // tested before the casts to unsigned, and the name must end within the file.
    if (!TagAt(fd, nameHead + bank::kFieldBytes, length) || length < 0 ||
        length > std::int64_t(bank::kNameKept) ||
        nameHead + bank::kRecordHeadBytes + std::uint64_t(length) > fileSize) {
        return text + ", whose name is cut";
    }
    std::string name(std::size_t(length), '\0');
    if (ReadAllAt(fd, nameHead + bank::kRecordHeadBytes, name.data(), name.size(), error)) {
        text += " \"" + Printable(name) + "\"";
    }
    const std::uint64_t soundHead = nameHead + bank::kRecordHeadBytes + std::uint64_t(length);
    std::int64_t soundLength = 0;
    const std::uint64_t soundStart = soundHead + bank::kRecordHeadBytes;
    // A positive length keeps the division below from dividing by zero, and a start within the
    // file keeps fileSize - soundStart from wrapping.
    if (TagAt(fd, soundHead + bank::kFieldBytes, soundLength) && soundLength > 0 &&
        soundStart <= fileSize) {
        const std::uint64_t there =
            std::min<std::uint64_t>(fileSize - soundStart, std::uint64_t(soundLength));
        // Rounded down: 999 bytes of 1000 read as 99%.
        text +=
            ", with " + std::to_string(there * 100 / std::uint64_t(soundLength)) + "% of its sound";
    }
    return text;
}

} // namespace

// Meant for a CutShort layout, with fd open on the same file: what follows wholeEnd decides the
// wording.
std::string CutShortInWords(const bank::Layout& layout, int fd, const std::string& shown) {
    const std::uint64_t whole = layout.count;
    const std::string after = whole == 0 ? "its header" : "sample " + std::to_string(whole);
    std::string where;
    // Filled by the first TagAt below and tested again in the branch after it; it stays 0 if that
    // read fails.
    std::int64_t tag = 0;
    if (layout.fileSize == layout.wholeEnd) {
        where = "the bank ends after " + after + ", without its end record";
    } else if (TagAt(fd, layout.wholeEnd, tag) && tag == bank::kSampleBeginTag) {
        where = "the bank ends inside " +
                PartialSample(fd, layout.wholeEnd, whole + 1, layout.fileSize) +
                ", without its end record";
    } else if (tag == bank::kBankEndTag) {
        where = "the bank ends inside its end record, after " + after;
    } else {
        where = "the bank ends in " + std::to_string(layout.fileSize - layout.wholeEnd) +
                " bytes after " + after + " that are no whole record";
    }
    const std::string kept = whole == 0   ? "no sample is whole"
                             : whole == 1 ? "sample 1 is whole"
                                          : "samples 1 to " + std::to_string(whole) + " are whole";
    return where + "; " + kept + ". \"qorbank repair " + Printable(shown) +
           "\" brings back every whole sample (" + Samples(whole) + ") and completes the bank";
}

} // namespace qorbank
