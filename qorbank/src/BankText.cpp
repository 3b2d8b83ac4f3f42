// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankText.h"

#include "Text.h"

namespace qorbank {

std::string LastWholePart(const bank::Layout& layout) {
    // With a count of 0 there is no last sample to describe, so layout.last is read only past this
    // branch; wholeEnd then tells a missing header from one that stands alone.
    if (layout.count == 0) {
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
        // WellFormed still allows bytes after the end record, so callers that need a complete bank
        // test trailingBytes too.
        if (layout.trailingBytes == 0) {
            return "well-formed";
        }
        return std::to_string(layout.trailingBytes) + " bytes after the end record (offset " +
               std::to_string(layout.endRecord) + ") are not part of the bank";
    case bank::Verdict::CutShort:
        return "incomplete, no end record: " + where + layout.problem + "; " +
               LastWholePart(layout);
    case bank::Verdict::Damaged:
        // With wholeEnd at 0 not even the header is whole, so the problem is given alone, without
        // prefix or offset.
        return layout.wholeEnd == 0 ? layout.problem : "damaged: " + where + layout.problem;
    }
    // Reached only if verdict holds none of the values handled above.
    return {};
}

} // namespace qorbank
