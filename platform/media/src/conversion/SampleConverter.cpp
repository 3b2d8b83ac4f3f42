// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "AvErrors.h"
#include "Requantizer.h"

namespace media_private {

namespace {

// The sound already is what is wanted but for, at most, planar storage: copied bit-exact.
class CopyConverter final : public SampleConverter {
public:
    CopyConverter(int inputFormat, int rate, int channels)
        : SampleConverter(inputFormat, rate, channels),
          sampleBytes_(av_get_bytes_per_sample(AVSampleFormat(inputFormat))),
          planar_(av_sample_fmt_is_planar(AVSampleFormat(inputFormat)) != 0) {}

    int MaxOutput(int inputFrames) const override { return inputFrames; }

    status_t Convert(const AVFrame& frame, uint8* out, int* written) override {
        const size_t frames = size_t(frame.nb_samples);
        const size_t sampleBytes = size_t(sampleBytes_);
        if (!planar_ || channels_ == 1) {
            std::memcpy(out, frame.extended_data[0], frames * sampleBytes * size_t(channels_));
        } else {
            for (int channel = 0; channel < channels_; ++channel) {
                const uint8* in = frame.extended_data[channel];
                uint8* to = out + size_t(channel) * sampleBytes;
                const size_t stride = sampleBytes * size_t(channels_);
                for (size_t i = 0; i < frames; ++i) {
                    std::memcpy(to + i * stride, in + i * sampleBytes, sampleBytes);
                }
            }
        }
        *written = frame.nb_samples;
        return B_OK;
    }

private:
    int sampleBytes_;
    bool planar_;
};

// Float samples as the resampler may take them: a NaN becomes silence and everything else is
// clipped to full scale. Beyond it the conversion to integers wraps round (a positive overload
// becomes negative full scale), and a value that is not finite spreads through the whole reach of
// the resampler's filter. From samples within full scale the resampler overshoots by far less
// than the range in which its integer conversion saturates, which clips after resampling.
template <typename Sample>
const uint8_t* ClipToFullScale(const uint8_t* in, size_t count, std::vector<Sample>* out) {
    out->resize(count);
    const auto* samples = reinterpret_cast<const Sample*>(in);
    for (size_t i = 0; i < count; ++i) {
        const Sample value = samples[i];
        (*out)[i] = std::isnan(value) ? Sample(0) : std::clamp(value, Sample(-1), Sample(1));
    }
    return reinterpret_cast<const uint8_t*>(out->data());
}

// A copy of a frame's float or double samples, clipped to full scale; planes as in the frame.
class ClippedSamples {
public:
    explicit ClippedSamples(int format)
        : packed_(av_get_packed_sample_fmt(AVSampleFormat(format))),
          planar_(av_sample_fmt_is_planar(AVSampleFormat(format)) != 0) {}

    // The planes to convert: frame's own, or the clipped copy of them.
    const uint8_t** Of(const AVFrame& frame, int channels) {
        if (packed_ != AV_SAMPLE_FMT_FLT && packed_ != AV_SAMPLE_FMT_DBL) {
            return const_cast<const uint8_t**>(frame.extended_data);
        }
        const size_t planes = planar_ ? size_t(channels) : 1;
        const size_t count = size_t(frame.nb_samples) * (planar_ ? 1 : size_t(channels));
        floats_.resize(planes);
        doubles_.resize(planes);
        pointers_.resize(planes);
        for (size_t plane = 0; plane < planes; ++plane) {
            const uint8_t* in = frame.extended_data[plane];
            pointers_[plane] = packed_ == AV_SAMPLE_FMT_FLT
                                   ? ClipToFullScale(in, count, &floats_[plane])
                                   : ClipToFullScale(in, count, &doubles_[plane]);
        }
        return pointers_.data();
    }

private:
    AVSampleFormat packed_;
    bool planar_;
    std::vector<std::vector<float>> floats_; // one per plane
    std::vector<std::vector<double>> doubles_;
    std::vector<const uint8_t*> pointers_;
};

class SwresampleConverter final : public SampleConverter {
public:
    SwresampleConverter(int inputFormat, int rate, int channels, ResamplerPtr resampler)
        : SampleConverter(inputFormat, rate, channels), resampler_(std::move(resampler)),
          clipped_(inputFormat) {}

    int MaxOutput(int inputFrames) const override {
        const int frames = swr_get_out_samples(resampler_.get(), inputFrames);
        return frames > 0 ? frames : 0;
    }

    status_t Convert(const AVFrame& frame, uint8* out, int* written) override {
        const int room = MaxOutput(frame.nb_samples);
        const int frames = swr_convert(resampler_.get(), &out, room, clipped_.Of(frame, channels_),
                                       frame.nb_samples);
        return Result(frames, written);
    }

    status_t Flush(uint8* out, int room, int* written) override {
        const int frames = swr_convert(resampler_.get(), &out, room, nullptr, 0);
        return Result(frames, written);
    }

private:
    static status_t Result(int frames, int* written) {
        *written = frames > 0 ? frames : 0;
        return frames < 0 ? status_from_averror(frames) : B_OK;
    }

    ResamplerPtr resampler_;
    ClippedSamples clipped_;
};

status_t MakeResampler(int inputFormat, int inputRate, int sourceBits, const OutputFormat& output,
                       ResamplerPtr* resampler) {
    // The channels stay as they are, whatever their names: the same layout on both sides.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, output.channels);
    SwrContext* context = nullptr;
    int error = swr_alloc_set_opts2(&context, &layout, output.sampleFormat, output.rate, &layout,
                                    AVSampleFormat(inputFormat), inputRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (error < 0) {
        return status_from_averror(error);
    }
    ResamplerPtr made(context);
    // soxr at its very high quality. With float inside it gives the same output on every run
    // (with double it does not), and its flushed length is the input's, rescaled and rounded.
    av_opt_set_int(context, "resampler", SWR_ENGINE_SOXR, 0);
    av_opt_set_double(context, "precision", 28, 0);
    av_opt_set_sample_fmt(context, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
    // Resampled sound gets dither where the source is deeper than the output's integer
    // samples. A 16-bit source is only rounded: its digital silence stays silent.
    const bool integerOutput = output.sampleFormat == AV_SAMPLE_FMT_S16 ||
                               output.sampleFormat == AV_SAMPLE_FMT_U8 ||
                               output.sampleFormat == AV_SAMPLE_FMT_S32;
    if (integerOutput && sourceBits > 8 * output.SampleBytes()) {
        av_opt_set_int(context, "dither_method", SWR_DITHER_TRIANGULAR, 0);
    }
    error = swr_init(context);
    if (error < 0) {
        return status_from_averror(error);
    }
    *resampler = std::move(made);
    return B_OK;
}

} // namespace

status_t SampleConverter::Make(const AVFrame& first, int sourceRate, int sourceBits,
                               const OutputFormat& output,
                               std::unique_ptr<SampleConverter>* converter) {
    const int format = first.format;
    if (format < 0 || first.ch_layout.nb_channels != output.channels) {
        return B_MEDIA_BAD_FORMAT;
    }
    const bool sameSamples =
        av_get_packed_sample_fmt(AVSampleFormat(format)) == output.sampleFormat;
    if (sameSamples && sourceRate == output.rate) {
        *converter = std::make_unique<CopyConverter>(format, sourceRate, output.channels);
        return B_OK;
    }
    if (sourceRate == output.rate && Requantizer::Handles(format, output.sampleFormat)) {
        *converter =
            std::make_unique<Requantizer>(format, sourceRate, output.channels, output.sampleFormat);
        return B_OK;
    }
    ResamplerPtr resampler;
    if (status_t status = MakeResampler(format, sourceRate, sourceBits, output, &resampler);
        status != B_OK) {
        return status;
    }
    *converter = std::make_unique<SwresampleConverter>(format, sourceRate, output.channels,
                                                       std::move(resampler));
    return B_OK;
}

bool SampleConverter::Accepts(const AVFrame& frame) const {
    return frame.format == inputFormat_ && frame.ch_layout.nb_channels == channels_ &&
           (frame.sample_rate == 0 || frame.sample_rate == inputRate_);
}

} // namespace media_private
