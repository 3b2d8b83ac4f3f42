// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding ahead of an importer that opens files one after another.
//
// An importer that is about to open many files in a known order names them once:
//
//   BDecodeAhead ahead(refs, wanted, accept);
//   for (const entry_ref& ref : refs) {
//       BMediaFile file(&ref);              // handed the sound decoded ahead, if it is ready
//       BMediaTrack* track = file.TrackAt(0);
//       track->DecodedFormat(&format);      // ... and reads on exactly as it would otherwise
//   }
//
// While it lives, worker threads (one file a thread, a few as the machine's cores allow) open,
// count and decode the files that come after the one being imported, into the format wanted,
// and keep the sound in memory within a fixed budget; past it they wait. They go only a few
// files ahead of the importer: a file it will take much later would only wait in memory. A
// BMediaFile opened for one of those files is handed what its worker decoded, and the track replays
// it: the same format, counts, duration, reads of the same sizes and the same end. What the
// importer sees does not change; only when the work is done does.
//
// - The first file is left to the importer, which needs it at once; so is a file whose sound
//   alone is larger than the budget.
// - A file whose delivered format accept refuses costs its worker nothing more: the importer's
//   own open refuses it as before.
// - A file that changed between the worker's open and the importer's (another file at the path,
//   another size, modification or change time) is decoded again by the importer's own open. So
//   is one that changed less than two seconds before the worker read it, since a change soon
//   after could bear the same time stamps.
// - Files the importer passes over are dropped as soon as it opens a later one; a file the
//   importer opens that was not named, or twice, is opened as if there were no hint.
// - An importer whose open finds no descriptor free (the workers may hold them) makes the work
//   ahead give way: the files it has not opened yet are left to it, and it opens again. An
//   importer short of memory may make it give way as well (GiveWayForMemory).
// - A worker that meets a shortage of memory drops its file, which the importer then decodes,
//   and stops: the fewer workers, the fewer files in memory at once, down to none.
// - Nothing is decoded ahead while a test's decoder override is in force.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Entry.h"
#include "MediaDefs.h"
#include "SupportDefs.h"

namespace media_private {
class DecodeAheadState;
}

class BDecodeAhead {
public:
    // Whether a delivered format is one the importer takes; a worker stops at one it refuses.
    using Acceptance = std::function<bool(const media_raw_audio_format&)>;

    struct Limits {
        int64 budget = -1;  // bytes of decoded sound held at once; -1: DefaultBudget()
        int32 workers = -1; // threads; -1: up to 8, as cores allow; 0: no decoding ahead
        int32 ahead = -1;   // files being decoded or waiting, at most; -1: twice the workers
    };

    // Starts decoding refs after the first, each asked for wanted as BMediaTrack::DecodedFormat
    // is asked. Takes over from a hint still alive: only the newest is used.
    BDecodeAhead(std::vector<entry_ref> refs, const media_format& wanted, Acceptance accept);
    BDecodeAhead(std::vector<entry_ref> refs, const media_format& wanted, Acceptance accept,
                 Limits limits);
    // Stops the workers (a decode in progress ends at its next read) and drops what was not
    // handed over.
    ~BDecodeAhead();
    BDecodeAhead(const BDecodeAhead&) = delete;
    BDecodeAhead& operator=(const BDecodeAhead&) = delete;

    // A quarter of the memory this machine has, at most 256 MiB, and at most a quarter of the
    // address space the process may have.
    static int64 DefaultBudget();
    // For an importer that ran short of memory: the newest hint's work ahead gives way, as
    // for descriptors, and nothing more is decoded ahead for it. Whether there was any work
    // ahead to stop (a file decoded or waiting), so that trying again may do better.
    static bool GiveWayForMemory();
    // The limits a hint made without its own takes from now on (the window and qorbank make
    // theirs so); for tests and measurements.
    static void SetDefaultLimits(Limits limits);
    static Limits DefaultLimits();

    // What became of the files so far, for tests and measurements.
    struct Counts {
        int64 decoded = 0;    // decoded ahead in full
        int64 handedOver = 0; // opened with the sound decoded ahead
        int64 changed = 0;    // decoded ahead, but changed before the importer opened them
        int64 refused = 0;    // workers stopped at a format the importer refuses
        int64 tooLarge = 0;   // larger than the budget, left to the importer
        int64 recent = 0;     // changed less than two seconds before, left to the importer
        int64 peakHeld = 0;   // the most bytes of decoded sound held at once
        int64 peakAhead = 0;  // the most files being decoded or waiting at once
    };
    Counts Statistics() const;
    // The same, summed over every hint of the process that has ended (peakHeld: the largest).
    static Counts Ended();

private:
    std::shared_ptr<media_private::DecodeAheadState> state_;
};
