// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleSound.h"

#include <bit>

#include <File.h>

// Reads one sample's sound from the bank file into samples, as 16-bit values in the machine's own
// byte order. After a failed read, samples already has its full size but may be only partly
// filled.
status_t ReadSampleSound(const entry_ref& bank, const bank::Sample& sample,
                         std::vector<int16>& samples, std::string& reason) {
    BFile file(&bank, B_READ_ONLY);
    if (const status_t opened = file.InitCheck(); opened != B_OK) {
        reason = status_text(opened);
        return opened;
    }
    samples.resize(sample.soundLength / sizeof(int16));
    auto* bytes = reinterpret_cast<char*>(samples.data());
    for (uint64 done = 0; done < sample.soundLength;) {
        const ssize_t got =
            file.ReadAt(off_t(sample.soundOffset + done), bytes + done, sample.soundLength - done);
        if (got < 0) {
            reason = status_text(status_t(got));
            return status_t(got);
        }
        // Without this, a file cut short would keep the loop running forever, since done no longer
        // grows.
        if (got == 0) {
            reason = "the bank ends before the sample's sound does";
            return B_FILE_ERROR;
        }
        done += uint64(got);
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (int16& value : samples) {
            // The uint16 casts keep sign bits out of the right shift: 0x8001 becomes 0x0180.
            value = int16(uint16(value) >> 8 | uint16(value) << 8);
        }
    }
    return B_OK;
}
