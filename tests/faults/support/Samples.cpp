// SPDX-License-Identifier: GPL-3.0-or-later
#include "Samples.h"

#include <stdexcept>

#include "Child.h"

namespace faults {

// The arguments go to the child as a list, after the fixed options, so callers put input options
// before "-i" and the output path last.
void Ffmpeg(const std::vector<std::string>& args) {
    ChildPlan plan;
    // With -nostdin ffmpeg takes no keyboard commands from standard input, and -y lets it
    // overwrite an existing file instead of asking.
    plan.argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    plan.timeout = std::chrono::seconds(60);
    const ChildResult result = RunChild(plan);
    if (!result.Succeeded()) {
        throw std::runtime_error("ffmpeg failed (" + result.Describe() + "): " + result.err);
    }
}

namespace {

// Builds the text of a lavfi sine source; std::to_string writes six decimals, so 0.05 becomes
// "0.050000" and anything below half a microsecond becomes zero.
std::string Tone(double frequency, double seconds, int rate = 44100) {
    return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}

} // namespace

void MakeWav(const std::filesystem::path& path, double seconds, int channels) {
    // The sine source is mono; -ac spreads it over the channels asked for.
    Ffmpeg({"-f", "lavfi", "-i", Tone(440, seconds), "-ac", std::to_string(channels), "-c:a",
            "pcm_s16le", path.string()});
}

std::vector<std::filesystem::path> MakeShortSamples(const std::filesystem::path& folder) {
    const std::vector<std::filesystem::path> paths = {folder / "kick.wav", folder / "snare.flac",
                                                      folder / "hat.ogg"};
    // At 44,100 Hz, 0.05 s gives 2,205 frames; the next two give 3,528 and 2,646 before encoding.
    Ffmpeg(
        {"-f", "lavfi", "-i", Tone(110, 0.05), "-ac", "1", "-c:a", "pcm_s16le", paths[0].string()});
    Ffmpeg({"-f", "lavfi", "-i", Tone(330, 0.08), "-ac", "2", "-c:a", "flac", paths[1].string()});
    Ffmpeg({"-f", "lavfi", "-i", Tone(2000, 0.06), "-ac", "2", "-c:a", "libvorbis",
            paths[2].string()});
    return paths;
}

} // namespace faults
