// SPDX-License-Identifier: GPL-3.0-or-later
// The import's rules in one place, for the window and for everything that runs the window's
// import (qorbank, the fuzzer, the fault driver): what a decoder is asked for, which delivered
// formats a bank takes, why a file was refused in words, and the step a drop takes for each
// file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <DecodeAhead.h>
#include <Entry.h>
#include <MediaDefs.h>
#include <SupportDefs.h>

class MainWindow;

// 16-bit samples at 44,100 Hz; the channel count, byte order and buffer size are left to the
// decoder.
media_format RequestedFormat();

// What an import learnt of its file on the way to the sound. The window keeps it after a
// refusal, so that the reason can be told from it rather than from a second look at the file.
struct Delivery {
    status_t opened = B_NO_INIT;     // what opening the file answered (its InitCheck)
    bool hasTrack = false;           // the file opened with a track 0
    status_t negotiated = B_NO_INIT; // what the decoder answered to RequestedFormat
    media_raw_audio_format format{}; // what it delivers, once negotiated is B_OK
};

// The rules a delivered format must meet, in the order they are checked: B_OK, or the result
// the import refuses the file with.
status_t CheckDeliveredFormat(const media_raw_audio_format& format);

// Why an import refused a file with result, in words: what the file is or delivers, and what a
// bank needs. frameCount is the length the track announced (asked only once the format has
// passed); path names the file for what the file system says of it.
std::string DescribeRefusal(status_t result, const Delivery& delivery, int64 frameCount,
                            const std::string& path);

// The reason DescribeRefusal gives for a file that holds no sound at all (a kit's description,
// a picture, a text). Inside a dropped folder such a file is left out, not refused: a kit as its
// maker ships it holds them beside its sounds.
bool HoldsNoSound(const std::string& reason);

// The one line that tells which files of a folder were left out for holding no sound: "left out
// 3 files that hold no sound: drumkit.xml, cover.jpg, readme.txt" (the first few names, then
// "…").
std::string LeftOutLine(const std::vector<std::string>& names);

// The hint for a drop or a build of files, in the order they will be imported: they are decoded
// ahead as AddSample will ask for them, and a worker stops at a format it will refuse.
std::unique_ptr<BDecodeAhead> DecodeAheadFor(std::vector<entry_ref> refs);

// One file of a drop, as the window takes it: the trace line, AddSample, and for a sample
// added, the count and the status line. Runs under the window's lock; returns AddSample's
// result.
status_t ImportDropped(MainWindow& window, const entry_ref& ref);
