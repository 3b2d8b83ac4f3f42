// SPDX-License-Identifier: GPL-3.0-or-later
// The Requantizer against a plain scalar model of it, written here sample by sample: the same
// bytes for every sample format it takes (packed and planar), both outputs, 1, 2 and 6
// channels, frames of any size, and Flush with little room, on sound that mixes exact output
// steps, silence, a floor of values within half a step of zero, overloads, infinities, NaN and
// real detail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Requantizer.h"

namespace {

using media_private::Requantizer;

// The conversion as one straightforward loop per sample: each sample in steps of the output
// (clipped, NaN as 0) appended to the held frames, whole blocks of 64 frames from the start of
// what is held, each either exact or dithered by splitmix64, one draw per sample.
class Model {
public:
    // Splits the input format into a packed sample type and a planar flag, so that Steps needs one
    // case per type, whatever the layout. Only the output's width matters beyond that: every
    // output but U8 is treated as 16 bits.
    Model(AVSampleFormat input, int channels, AVSampleFormat output)
        : packed_(av_get_packed_sample_fmt(input)), planar_(av_sample_fmt_is_planar(input) != 0),
          channels_(size_t(channels)), u8_(output == AV_SAMPLE_FMT_U8) {
        const int bits = u8_ ? 8 : 16;
        const bool real = packed_ == AV_SAMPLE_FMT_FLT || packed_ == AV_SAMPLE_FMT_DBL;
        // Factor from input units to output steps, a power of two. Reals have full scale at 1.0,
        // so 16 bits give 32768. Integers shift by the difference in width: S32 to 16 bits is
        // 2^-16, S16 to 8 bits is 2^-8, so an S16 value of 256 is one step.
        scale_ = real ? std::ldexp(1.0, bits - 1)
                      : std::ldexp(1.0, bits - 8 * av_get_bytes_per_sample(packed_));
        // U8 is held as signed steps too, -128 to 127; the offset of 128 comes in only when the
        // byte is written.
        highest_ = std::ldexp(1.0, bits - 1) - 1;
        lowest_ = -std::ldexp(1.0, bits - 1);
    }

    // Holds back what does not fill a block: 65 frames write 64 and leave 1, and 63 more then
    // complete the next block. Returns the frames written, which may be 0.
    int Convert(const AVFrame& frame, std::vector<uint8_t>& out) {
        for (int i = 0; i < frame.nb_samples; ++i) {
            for (size_t channel = 0; channel < channels_; ++channel) {
                // Interleaved from here on, whatever the input's layout, so that Emit can treat a
                // block as one run of samples.
                held_.push_back(Steps(frame, size_t(i), channel));
            }
        }
        // Samples to frames first, then down to a multiple of 64: 100 held frames give 64.
        const size_t whole = held_.size() / channels_ / 64 * 64;
        Emit(whole, out);
        return int(whole);
    }

    // Writes up to room frames even when they make no whole block, and returns 0 once nothing is
    // held. The next block begins at the first frame left over, not on a grid counted from the
    // start of the stream.
    int Flush(int room, std::vector<uint8_t>& out) {
        const size_t frames = std::min(size_t(room), held_.size() / channels_);
        Emit(frames, out);
        return int(frames);
    }

private:
    double Steps(const AVFrame& frame, size_t i, size_t channel) const {
        // Planar audio has one plane per channel, indexed by frame; packed audio has all channels
        // in plane 0, indexed by frame and channel.
        const uint8_t* plane = frame.extended_data[planar_ ? channel : 0];
        const size_t index = planar_ ? i : i * channels_ + channel;
        double value = 0;
        switch (packed_) {
        case AV_SAMPLE_FMT_S16:
            value = Read<int16_t>(plane, index);
            break;
        case AV_SAMPLE_FMT_S32:
            value = Read<int32_t>(plane, index);
            break;
        case AV_SAMPLE_FMT_S64:
            // A double has 53 bits of precision, so large values round here. The highest int64_t
            // becomes 2^63, which is 32768 steps at 16 bits and clips to 32767.
            value = double(Read<int64_t>(plane, index));
            break;
        case AV_SAMPLE_FMT_FLT:
            value = Read<float>(plane, index);
            break;
        default:
            value = Read<double>(plane, index);
            break;
        }
        // Multiplying by a power of two changes only the exponent here, so a sample lying on an
        // output step comes out as a whole number and the test for exactness in Emit can compare
        // without a tolerance.
        const double steps = value * scale_;
        // Has to come before the clamp, which would pass NaN through: its comparisons with the
        // limits are both false. NaN would then make the block count as inexact and reach the
        // conversion to int.
        if (std::isnan(steps)) {
            return 0;
        }
        // Clipping before the exactness test turns overloads into whole steps: 1.5 at 16 bits is
        // 49152, clipped to 32767, and does not by itself cause dither.
        return std::clamp(steps, lowest_, highest_);
    }

    template <typename Sample> static Sample Read(const uint8_t* plane, size_t index) {
        Sample sample;
        std::memcpy(&sample, plane + index * sizeof(Sample), sizeof(Sample));
        return sample;
    }

    void Emit(size_t frames, std::vector<uint8_t>& out) {
        const size_t count = frames * channels_;
        for (size_t begin = 0; begin < count; begin += 64 * channels_) {
            const size_t end = std::min(count, begin + 64 * channels_);
            bool exact = true;
            bool silent = true; // all within half a step of zero
            for (size_t i = begin; i < end; ++i) {
                exact = exact && std::rint(held_[i]) == held_[i];
                silent = silent && std::fabs(held_[i]) < 0.5;
            }
            for (size_t i = begin; i < end; ++i) {
                // A silent block uses up its draws, and stays silent.
                const double noise = exact ? 0.0 : Dither();
                const double rounded =
                    exact || !silent
                        ? std::clamp(std::floor(held_[i] + noise + 0.5), lowest_, highest_)
                        : 0.0;
                if (u8_) {
                    out.push_back(uint8_t(int(rounded) + 128));
                } else {
                    const uint16_t sample = uint16_t(int16_t(rounded));
                    out.push_back(uint8_t(sample));
                    out.push_back(uint8_t(sample >> 8));
                }
            }
        }
        held_.erase(held_.begin(), held_.begin() + ptrdiff_t(count));
    }

    // Takes the high and low 32 bits of one draw as two uniform numbers from 0 up to but not
    // including 1 and returns their difference, which gives triangular noise strictly between -1
    // and 1 step.
    double Dither() {
        state_ += 0x9e3779b97f4a7c15ull;
        uint64_t bits = state_;
        bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ull;
        bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebull;
        bits ^= bits >> 31;
        return double(bits >> 32) / 4294967296.0 - double(bits & 0xffffffffu) / 4294967296.0;
    }

    AVSampleFormat packed_;
    bool planar_;
    size_t channels_;
    bool u8_;
    double scale_ = 0;
    double lowest_ = 0;
    double highest_ = 0;
    // Clipped, NaN-free samples in output steps, interleaved and not yet written. The size stays a
    // multiple of channels_, and fewer than 64 frames remain after a Convert.
    std::vector<double> held_;
    // Every Model starts from this same state. The bytes can only match if the Requantizer starts
    // its noise from the same place and draws in the same order.
    uint64_t state_ = 0x6a09e667f3bcc908ull;
};

// What a section of the test sound holds, in every channel but the odd one out (below). A
// floor is a decoder's near silence: values within half a step of zero, and some zeros.
enum class Kind { Silence, Exact, Detail, Overload, Special, Floor, Mixed };
constexpr Kind kKinds[] = {Kind::Exact,  Kind::Detail, Kind::Silence, Kind::Mixed,
                           Kind::Exact,  Kind::Floor,  Kind::Special, Kind::Overload,
                           Kind::Detail, Kind::Floor,  Kind::Silence, Kind::Exact};
// Odd lengths, so that sections begin and end inside blocks; some shorter than a block.
constexpr int kSectionFrames[] = {700, 1301, 64, 333, 4001, 511, 63, 97, 1500, 190, 129, 2000};

// A tiny pseudo-random sequence for the test sound (not the one the dither uses).
struct Lcg {
    uint64_t state;
    // The state wraps modulo 2^64. Only the top 31 bits are returned, since the low bits of such a
    // generator repeat after short periods and the callers take small remainders.
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

// Sample values of one format, in its own units: full scale, one step of the output.
template <typename Sample> struct Units {
    static constexpr bool kReal = std::is_floating_point_v<Sample>;
    static double FullScale() { return kReal ? 1.0 : double(std::numeric_limits<Sample>::max()); }

    // The sample nearest to value (in full-scale units), clipped to the format's range.
    static Sample Of(double value) {
        if constexpr (kReal) {
            return Sample(value);
        } else {
            const double lowest = double(std::numeric_limits<Sample>::lowest());
            // The upper limit is -lowest, a power of two that a double holds exactly, which the
            // highest int64_t is not. It lies one above the type's range, so the next line
            // replaces it by the maximum instead of casting it.
            const double scaled = std::clamp(std::nearbyint(value * FullScale()), lowest, -lowest);
            return scaled >= -lowest ? std::numeric_limits<Sample>::max() : Sample(scaled);
        }
    }

    // Exactly step steps of the output.
    static Sample OnStep(int64_t step, int outputBits) {
        // The inverse of the Model's scale: step 1 at 16 bits is 2^-15 for reals, 65536 for S32
        // and 1 for S16. The integer form relies on the caller to keep step within the output's
        // range.
        if constexpr (kReal) {
            return Sample(std::ldexp(double(step), 1 - outputBits));
        } else {
            return Sample(step * (int64_t(1) << (8 * sizeof(Sample) - size_t(outputBits))));
        }
    }

    // Overloads and full scale, which clipping puts on the output's outermost steps.
    static std::vector<Sample> Extremes(int outputBits) {
        // Each value made from this must land on a whole step after clipping, so that a block of
        // overloads counts as exact. For reals at 16 bits, 1.0 - step / 4 is 32767.75 steps and
        // clips to 32767.
        const Sample step = OnStep(1, outputBits);
        if constexpr (kReal) {
            return {Sample(1.0),
                    Sample(-1.0),
                    Sample(1.5),
                    Sample(-3.0),
                    Sample(1e30),
                    Sample(-1e30),
                    Sample(1.0) - step / 4,
                    Sample(-1.0) - step / 4};
        } else {
            // At 16 bits the S32 maximum less half a step is just under 32767.5 steps, still above
            // the highest step, so it clips. Where input and output are equally wide, step / 2 is
            // 0 and the last entry is the maximum itself.
            const Sample most = std::numeric_limits<Sample>::max();
            return {most, std::numeric_limits<Sample>::lowest(), Sample(most - 1),
                    Sample(most - step / 2)};
        }
    }

    // Less than half a step of the output from zero, either side, from a draw of 32 bits:
    // one in eight a zero, one in eight at the edge (just under half a step).
    static Sample NearZero(int outputBits, uint32_t draw) {
        const double half = std::ldexp(1.0, -outputBits); // of full scale
        const double edge = kReal ? half * (1 - 1e-6) : std::ceil(half * FullScale()) - 1;
        const double sign = draw & 1 ? -1 : 1;
        switch (draw >> 1 & 7) {
        case 0:
            return Sample(0);
        case 1:
            return Sample(sign * edge);
        default:
            break;
        }
        const double fraction = double(draw >> 4) / double(1u << 28);
        return kReal ? Sample(sign * fraction * edge) : Sample(sign * std::floor(fraction * edge));
    }

    // Extremes, values just inside full scale or next to zero, and what is not a number.
    static std::vector<Sample> Specials(int outputBits) {
        // Unlike the extremes, some of these fall between steps and call for dither: for reals at
        // 16 bits, -1.0 + step / 3 is about -32767.67 steps. Others, such as 1.0 - step, are whole
        // and sit right beside the limit.
        const Sample step = OnStep(1, outputBits);
        std::vector<Sample> values = Extremes(outputBits);
        if constexpr (kReal) {
            values.insert(values.end(), {Sample(1.0) - step, Sample(-1.0) + step / 3, Sample(-0.0),
                                         std::numeric_limits<Sample>::denorm_min(),
                                         std::numeric_limits<Sample>::infinity(),
                                         -std::numeric_limits<Sample>::infinity(),
                                         std::numeric_limits<Sample>::quiet_NaN(),
                                         -std::numeric_limits<Sample>::quiet_NaN()});
        } else {
            const Sample least = std::numeric_limits<Sample>::lowest();
            const Sample most = std::numeric_limits<Sample>::max();
            values.insert(values.end(), {Sample(least + 1), Sample(most - step),
                                         Sample(least + step - 1), Sample(1), Sample(-1)});
        }
        return values;
    }
};

template <typename Sample>
Sample SampleOf(Kind kind, int64_t frame, size_t channel, int outputBits, Lcg& random) {
    using U = Units<Sample>;
    const double t = double(frame) / 44100.0;
    const double tone = 0.7 * std::sin(2 * M_PI * (331.7 + 97.3 * double(channel)) * t) +
                        0.2 * std::sin(2 * M_PI * 5021.3 * t + double(channel));
    switch (kind) {
    case Kind::Silence:
        return Sample(0);
    case Kind::Exact:
        return U::OnStep(std::lrint(tone * std::ldexp(1.0, outputBits - 1)), outputBits);
    case Kind::Detail:
        return U::Of(tone);
    case Kind::Overload:
        return U::Extremes(outputBits)[random.Next() % U::Extremes(outputBits).size()];
    case Kind::Special:
        return U::Specials(outputBits)[random.Next() % U::Specials(outputBits).size()];
    case Kind::Floor:
        return U::NearZero(outputBits, random.Next());
    case Kind::Mixed:
        break;
    }
    constexpr Kind kAny[] = {Kind::Silence, Kind::Exact, Kind::Detail, Kind::Special, Kind::Floor};
    return SampleOf<Sample>(kAny[random.Next() % std::size(kAny)], frame, channel, outputBits,
                            random);
}

// The test sound, interleaved: sections of the kinds above, one channel (the second, or the
// only one) with a kind of its own in every third section so that a block's decision depends
// on all its channels.
template <typename Sample> std::vector<Sample> Sound(int channels, int outputBits) {
    std::vector<Sample> samples;
    // The seed is fixed by the channels and the output width, for example 2 * 977 + 16 = 1970, so
    // a failure repeats with the same sound.
    Lcg random{uint64_t(channels) * 977 + uint64_t(outputBits)};
    int64_t frame = 0;
    for (size_t section = 0; section < std::size(kKinds); ++section) {
        for (int i = 0; i < kSectionFrames[section]; ++i, ++frame) {
            for (size_t channel = 0; channel < size_t(channels); ++channel) {
                // The index is 0 for mono and 1 otherwise. In section 0 the other channels are
                // Exact while this one takes Detail from section 1, so it alone decides that those
                // blocks are dithered.
                const bool odd = section % 3 == 0 && channel == std::min<size_t>(1, channels - 1);
                const Kind kind = odd ? kKinds[(section + 1) % std::size(kKinds)] : kKinds[section];
                samples.push_back(SampleOf<Sample>(kind, frame, channel, outputBits, random));
            }
        }
    }
    return samples;
}

struct FrameFreer {
    // av_frame_free wants the address of a pointer and sets it to null; here that is the local
    // copy, while the unique_ptr does its own clearing.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// frames frames of sound from frame first on, in format (packed or planar).
template <typename Sample>
FramePtr MakeFrame(const std::vector<Sample>& sound, int channels, AVSampleFormat format,
                   int64_t first, int frames) {
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->nb_samples = frames;
    frame->sample_rate = 44100;
    av_channel_layout_default(&frame->ch_layout, channels);
    // The format, sample count and channel layout have to be set before this call, which sizes the
    // planes from them.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int i = 0; i < frames; ++i) {
        for (int channel = 0; channel < channels; ++channel) {
            const Sample sample = sound[size_t((first + i) * channels + channel)];
            uint8_t* plane = frame->extended_data[planar ? channel : 0];
            // The same mapping as in Model::Steps, in the other direction.
            const size_t index = planar ? size_t(i) : size_t(i * channels + channel);
            std::memcpy(plane + index * sizeof(Sample), &sample, sizeof(Sample));
        }
    }
    return frame;
}

struct Split {
    const char* name;
    std::vector<int> frames; // taken in turn, over and over
    int flushRoom;           // frames per Flush at the end
    int flushEvery;          // 0, or Flush with flushRoom after every so many frames
};

// The sizes lie around the block of 64. The sound is 10188 frames long, so all_at_once is cut to a
// single call: it can write 159 blocks, 10176 frames, and leaves 12 for four Flushes of 3 and one
// that finds nothing.
const Split kSplits[] = {
    {"ones", {1}, 1, 0},
    {"by_63", {63}, 1000, 0},
    {"by_64", {64}, 64, 0},
    {"by_65", {65}, 7, 0},
    {"by_1000", {1000}, 1, 0},
    {"by_4097", {4097}, 1000, 0},
    {"mixed", {1, 63, 64, 65, 1000, 4097}, 5, 0},
    {"all_at_once", {1 << 20}, 3, 0},
    // A Flush between frames writes a part of what is held; blocks go on from what is left.
    {"flushed_between", {65, 1000, 1, 63}, 9, 2},
};

struct Run {
    std::vector<uint8_t> bytes;
    // Compared as well as the bytes, so that frames delivered in the wrong call are noticed even
    // if the joined output is right.
    std::vector<int> written; // per call
};

struct FormatCase {
    AVSampleFormat input;
    AVSampleFormat output;
};

void PrintTo(const FormatCase& test, std::ostream* out) {
    *out << av_get_sample_fmt_name(test.input) << " to " << av_get_sample_fmt_name(test.output);
}

// Feeds the same frames to a fresh Requantizer and a fresh Model for every channel count and
// split, since held frames and dither state carry over from call to call.
template <typename Sample> void CompareWithModel(const FormatCase& test) {
    const int bits = test.output == AV_SAMPLE_FMT_U8 ? 8 : 16;
    const size_t outBytes = size_t(av_get_bytes_per_sample(test.output));
    for (const int channels : {1, 2, 6}) {
        const std::vector<Sample> sound = Sound<Sample>(channels, bits);
        const int64_t total = int64_t(sound.size()) / channels;
        for (const Split& split : kSplits) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + split.name);
            Requantizer requantizer(test.input, 44100, channels, test.output);
            Model model(test.input, channels, test.output);
            Run made;
            Run expected;
            // Flushes both sides in step until one has nothing more. The call that writes 0 is
            // recorded too, so the empty Flush is part of the comparison, and stopping at either
            // side's end keeps a disagreement from looping on.
            auto flush = [&] {
                for (;;) {
                    std::vector<uint8_t> out(size_t(split.flushRoom) * size_t(channels) * outBytes);
                    // Starts at -1 so that a count never set differs from a true 0; the std::max
                    // below keeps it from giving an iterator before the buffer.
                    int written = -1;
                    EXPECT_EQ(requantizer.Flush(out.data(), split.flushRoom, &written), B_OK);
                    made.written.push_back(written);
                    made.bytes.insert(made.bytes.end(), out.begin(),
                                      out.begin() + ptrdiff_t(size_t(std::max(written, 0)) *
                                                              size_t(channels) * outBytes));
                    const int modelWritten = model.Flush(split.flushRoom, expected.bytes);
                    expected.written.push_back(modelWritten);
                    if (written <= 0 || modelWritten == 0) {
                        return;
                    }
                }
            };
            int64_t at = 0;
            for (size_t call = 0; at < total; ++call) {
                const int frames =
                    int(std::min<int64_t>(split.frames[call % split.frames.size()], total - at));
                const FramePtr frame = MakeFrame(sound, channels, test.input, at, frames);
                // Asked before Convert, because the room must also cover frames held from earlier
                // calls: 1 held and 63 new ones can write 64.
                const int room = requantizer.MaxOutput(frames);
                std::vector<uint8_t> out(size_t(room) * size_t(channels) * outBytes);
                int written = -1;
                ASSERT_EQ(requantizer.Convert(*frame, out.data(), &written), B_OK);
                ASSERT_LE(written, room);
                made.written.push_back(written);
                made.bytes.insert(made.bytes.end(), out.begin(),
                                  out.begin() + ptrdiff_t(size_t(std::max(written, 0)) *
                                                          size_t(channels) * outBytes));
                expected.written.push_back(model.Convert(*frame, expected.bytes));
                at += frames;
                // With flushed_between this follows calls 0, 2, 4 and so on. The first 65 frames
                // write 64 and the Flush takes the 1 left; after 1000 and 1 more, 41 are held, the
                // Flush takes 9, and the next block starts with the remaining 32.
                if (split.flushEvery != 0 && call % size_t(split.flushEvery) == 0) {
                    std::vector<uint8_t> part(size_t(split.flushRoom) * size_t(channels) *
                                              outBytes);
                    ASSERT_EQ(requantizer.Flush(part.data(), split.flushRoom, &written), B_OK);
                    made.written.push_back(written);
                    made.bytes.insert(made.bytes.end(), part.begin(),
                                      part.begin() +
                                          ptrdiff_t(size_t(written) * size_t(channels) * outBytes));
                    expected.written.push_back(model.Flush(split.flushRoom, expected.bytes));
                }
            }
            flush();
            // Checks the model itself first: every frame of the sound must have come out of it
            // before its bytes can serve as the measure.
            ASSERT_EQ(expected.bytes.size(), size_t(total) * size_t(channels) * outBytes);
            EXPECT_EQ(made.written, expected.written);
            // Compared as a bool, so that a failure does not print both buffers; the position of
            // the first difference is reported below.
            EXPECT_TRUE(made.bytes == expected.bytes) << "bytes differ from the model's";
            // This form of std::mismatch takes no end for the second range, so it may only run
            // when that range is as long as the first.
            if (made.bytes.size() == expected.bytes.size()) {
                const auto differ =
                    std::mismatch(made.bytes.begin(), made.bytes.end(), expected.bytes.begin());
                EXPECT_EQ(differ.first, made.bytes.end())
                    << "first at byte " << (differ.first - made.bytes.begin());
            }
        }
    }
}

class RequantizerAgainstModel : public testing::TestWithParam<FormatCase> {};

TEST_P(RequantizerAgainstModel, WritesTheSameBytes) {
    const FormatCase& test = GetParam();
    ASSERT_TRUE(Requantizer::Handles(test.input, test.output));
    // Planar and packed inputs share a sample type; MakeFrame lays the samples out as test.input
    // asks.
    switch (av_get_packed_sample_fmt(test.input)) {
    case AV_SAMPLE_FMT_S16:
        CompareWithModel<int16_t>(test);
        break;
    case AV_SAMPLE_FMT_S32:
        CompareWithModel<int32_t>(test);
        break;
    case AV_SAMPLE_FMT_S64:
        CompareWithModel<int64_t>(test);
        break;
    case AV_SAMPLE_FMT_FLT:
        CompareWithModel<float>(test);
        break;
    default:
        CompareWithModel<double>(test);
        break;
    }
}

std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;
    const AVSampleFormat inputs[] = {AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32,
                                     AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S64,  AV_SAMPLE_FMT_S64P,
                                     AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_DBL,
                                     AV_SAMPLE_FMT_DBLP};
    for (const AVSampleFormat output : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_U8}) {
        for (const AVSampleFormat input : inputs) {
            // Pairs that Handles turns down get no case. The list is built when the tests are
            // registered, before any of them runs.
            if (Requantizer::Handles(input, output)) {
                cases.push_back({input, output});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, RequantizerAgainstModel, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& row) {
                             // Gives names such as s16p_to_u8, made only of the letters, digits
                             // and underscores that GoogleTest accepts in a parameter's name.
                             return std::string(av_get_sample_fmt_name(row.param.input)) + "_to_" +
                                    av_get_sample_fmt_name(row.param.output);
                         });

} // namespace
