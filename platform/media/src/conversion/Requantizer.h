// SPDX-License-Identifier: GPL-3.0-or-later
// Shortens samples to the output's 8 or 16 bits at the source's own rate, dithering only the
// blocks whose samples the output cannot hold exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleConverter.h"

namespace media_private {

// The decision is made per block of kDitherBlockFrames frames, counted from the first frame of
// the stream, over all channels: a block whose samples all lie on the output's steps (digital
// silence; 16-bit material stored in a 24-bit, 32-bit or float file) is stored exactly, any
// other block gets flat triangular dither of two steps peak to peak before rounding, which
// leaves an error of half a step rms whatever the signal.
//
// The dither has no mean, so switching it on and off moves nothing but the noise floor, and it
// only goes off where the error of rounding is nought anyway: there is no step or click at the
// edge of a block. Blocks are short against any sound, so a run of exact samples next to finer
// ones keeps all but at most one block's frames at each end exact; and long enough that
// material with real detail below the output's steps is never taken for exact by chance (a
// 24-bit sample lies on a 16-bit step once in 256).
//
// A block is complete before it is written, so up to one block's frames wait for the next frame
// or for Flush. The noise comes from a generator of fixed seed: every pass over the same stream
// delivers the same bytes.
class Requantizer final : public SampleConverter {
public:
    static constexpr int kDitherBlockFrames = 64;

    // Whether samples of inputFormat lose resolution in output (U8 or S16, packed) at the
    // same rate: wider integers, float and double.
    static bool Handles(int inputFormat, AVSampleFormat output);

    Requantizer(int inputFormat, int rate, int channels, AVSampleFormat output);

    int MaxOutput(int inputFrames) const override;
    status_t Convert(const AVFrame& frame, uint8* out, int* written) override;
    status_t Flush(uint8* out, int room, int* written) override;

private:
    // Where a source sample lands in steps of the output: times scale, clipped to the output's
    // full scale, NaN as silence. What comes out is on the output's grid or between two of its
    // steps.
    struct Grid {
        double scale;
        double lowest;
        double highest;
    };
    // Reads frames [first, first + count) of a frame as steps, interleaved, into to: one
    // function for each sample type, packed or planar, chosen once.
    using Reader = void (*)(const AVFrame& frame, size_t first, size_t count, size_t channels,
                            const Grid& grid, double* to);
    template <typename Sample, bool Planar>
    static void Read(const AVFrame& frame, size_t first, size_t count, size_t channels,
                     const Grid& grid, double* to);
    static Reader ReaderFor(AVSampleFormat packed, bool planar);
    // Rounds count dithered steps into out, the noise's draws following state: a version for
    // each kind of vector instructions, the best the processor has chosen once.
    using DitherWriter = void (*)(const double* steps, size_t count, uint64_t state, int lowest,
                                  int highest, bool u8, uint8* out);
    static DitherWriter DitherWriterFor();

    // Writes one block (or the last, shorter one) of interleaved steps: as they are when all
    // lie on steps, else dithered, advancing the noise by one draw a sample.
    void WriteBlock(const double* steps, size_t count, uint8* out);

    Reader read_;
    DitherWriter writeDithered_;
    Grid grid_;
    bool u8_;
    // The frames of a block that is not complete yet, interleaved, at its start; the rest is
    // room for the block being read.
    std::vector<double> block_;
    int held_ = 0;
    uint64_t noiseState_;
};

} // namespace media_private
