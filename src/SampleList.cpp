// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleList.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Keeps the open bank's samples in a vector and repeats each change in the list view once one is
// attached, building the rows from the same entries. A row number from the view is used directly
// as the index into the vector, so both must hold the same samples in the same order. While no
// view is attached, only the vector changes and nothing counts as selected.
constexpr uint64 kFrameRate = 44100;
constexpr uint64 kStoredFrameBytes = 4; // 16-bit stereo

} // namespace

void SampleList::Load(std::vector<ListedSample> samples) {
    samples_ = std::move(samples);
    if (view_ == nullptr) {
        return;
    }
    view_->MakeEmpty();
    std::vector<BListRow> rows;
    rows.reserve(samples_.size());
    for (const ListedSample& sample : samples_) {
        rows.push_back(RowFor(sample));
    }
    view_->AddRows(std::move(rows)); // one hand-over for the whole bank
}

void SampleList::Add(ListedSample sample) {
    // The row is made before the move below, which leaves sample's name unspecified.
    if (view_ != nullptr) {
        view_->AddRow(RowFor(sample));
    }
    samples_.push_back(std::move(sample));
}

void SampleList::Clear() {
    samples_.clear();
    if (view_ != nullptr) {
        view_->MakeEmpty();
    }
}

// The pointer goes stale with the next Load, Add or Clear, which may move or drop the entries.
const ListedSample* SampleList::At(int32 row) const {
    return row >= 0 && row < Count() ? &samples_[std::size_t(row)] : nullptr;
}

const ListedSample* SampleList::Selected() const {
    return view_ != nullptr ? At(view_->CurrentSelection()) : nullptr;
}

std::vector<BListColumn> SampleList::Columns() {
    return {{"#", B_ALIGN_RIGHT, 56},
            {"Name", B_ALIGN_LEFT, 0},
            {"Duration", B_ALIGN_RIGHT, 96},
            {"Size", B_ALIGN_RIGHT, 96}};
}

BListRow SampleList::RowFor(const ListedSample& sample) {
    return {std::to_string(sample.position), sample.name,
            Duration(sample.soundBytes / kStoredFrameBytes), Size(sample.soundBytes)};
}

std::string SampleList::Duration(uint64 frames) {
    // Whole milliseconds, rounded half up, without going through floating point.
    const uint64 ms = (frames * 1000 + kFrameRate / 2) / kFrameRate;
    char text[48];
    // 66,150 frames give 1,500 ms and so "0:01.500"; 22 frames round down to 0 ms, 23 up to 1.
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02u.%03u", ms / 60000, unsigned(ms / 1000 % 60),
                  unsigned(ms % 1000));
    return text;
}

std::string SampleList::Size(uint64 bytes) {
    char text[32];
    // The unit is chosen from the exact byte count, before rounding: 1,023 stays "1023 B", 1,536
    // becomes "1.5 KiB".
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else if (bytes < uint64(1024) * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
    } else if (bytes < uint64(1024) * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / (1024 * 1024 * 1024));
    }
    return text;
}

ListedSample SampleList::FromRecord(const bank::Sample& sample) {
    return {int64(sample.index), sample.name, sample.soundOffset, sample.soundLength};
}
