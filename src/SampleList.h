// SPDX-License-Identifier: GPL-3.0-or-later
// The samples of the open bank as the window lists them: one entry per sample, in bank order,
// read from the bank's records (never from its sound), and the rows of the list view made from
// them: position, name, duration and size.
#pragma once

#include <string>
#include <vector>

#include <ListView.h>
#include <SupportDefs.h>

#include "BankReader.h"

// One sample of the bank: where its sound lies in the file, so that it can be read (to play it)
// without looking through the bank again.
struct ListedSample {
    int64 position = 0; // 1 for the bank's first sample
    std::string name;
    uint64 soundOffset = 0; // the first byte of its frames in the bank file
    uint64 soundBytes = 0;  // 4 bytes a frame
};

class SampleList {
public:
    // view belongs to the window and outlives this; call with the window locked from here on.
    void Attach(BListView* view) { view_ = view; }

    // The samples of a bank just opened, in place of those listed before.
    void Load(std::vector<ListedSample> samples);
    // A sample added after the last one.
    void Add(ListedSample sample);
    void Clear();

    int32 Count() const { return int32(samples_.size()); }
    // The sample at a row of the list, null past the last one; the selected one, null for none.
    const ListedSample* At(int32 row) const;
    const ListedSample* Selected() const;

    // The list's columns, and the row shown for a sample.
    static std::vector<BListColumn> Columns();
    static BListRow RowFor(const ListedSample& sample);
    // A sound's length as M:SS.mmm (minutes without a bound), rounded to the millisecond.
    static std::string Duration(uint64 frames);
    // A size in bytes as people read it: "812 B", "172.3 KiB", "25.0 MiB".
    static std::string Size(uint64 bytes);
    // The entry for a sample the bank reader found.
    static ListedSample FromRecord(const bank::Sample& sample);

private:
    BListView* view_ = nullptr;
    std::vector<ListedSample> samples_;
};
