// SPDX-License-Identifier: GPL-3.0-or-later
// One audio file decoded to 16-bit stereo at 44,100 Hz and appended to the bank as a sample.
#pragma once

#include <memory>
#include <string>

#include <Entry.h>
#include <MediaDefs.h>
#include <SupportDefs.h>

#include "Import.h"
#include "SampleBuffer.h"

class BMediaFile;
class BMediaTrack;
class BankWriter;

class SampleImport {
public:
    SampleImport();
    ~SampleImport();
    SampleImport(const SampleImport&) = delete;
    SampleImport& operator=(const SampleImport&) = delete;

    // Decodes ref and appends it to writer's open bank as one sample named after ref. On any
    // failure the bank is left as it was. Keeps nothing of the file afterwards but what a
    // refusal is told from.
    status_t AddTo(BankWriter& writer, const entry_ref& ref);
    // Why the last AddTo refused ref, in words, from its result and what the import kept of the
    // file.
    std::string RefusalReason(status_t result, const entry_ref& ref) const;
    // After the last AddTo added a sample: what of the file's sound it lacks, in words
    // (DescribeLosses); empty when the file decoded whole.
    std::string Warning() const;

private:
    // Negotiate opens ref and agrees its format with the decoder, ReadAll reads every frame
    // into sampleData.
    status_t Negotiate(const entry_ref& ref);
    status_t ReadAll();
    // The reads made; end gets what the read that ended them answered.
    int64 FillSampleData(uint8* readBuffer, int64 capacity, status_t* end);
    // Drops what an import holds, whichever way it ended.
    void Release();

    Delivery delivery;
    std::unique_ptr<BMediaFile> mediaFile;
    BMediaTrack* mediaTrack = nullptr; // belongs to mediaFile
    float frameRate = 0;
    uint32 channelCount = 0;
    uint32 frameSize = 0;
    int64 frameCount = 0;
    int64 dataSize = 0;
    size_t readBufferSize = 0;
    SampleBuffer sampleData;
};
