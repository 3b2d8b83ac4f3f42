// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons given for refused files, for results that real files seldom or never produce:
// the window's import runs on decoders behind the media kit's seam, and each refusal is
// explained from what the import kept of the file, as qorbank explains it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <MediaDecoderSeam.h>

#include "AppHarness.h"
#include "AudioFixtures.h"
#include "FakeDecoder.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using Fmt = media_raw_audio_format;

struct Refusal {
    status_t result; // of AddSample
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

// Adds path to the window's bank, and what the window says of the refusal.
Refusal Refused(TheApp& app, const std::string& path) {
    entry_ref ref;
    Refusal refusal{get_ref_for_path(path.c_str(), &ref), "no reference"};
    if (refusal.result == B_OK) {
        WithWindowLocked(app, [&](MainWindow& window) {
            refusal.result = window.AddSample(ref);
            refusal.reason = window.RefusalReason(refusal.result, ref);
        });
    }
    return refusal;
}

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << status_text(refusal.result) << ": " << refusal.reason;
}

struct Case {
    const char* label;
    std::function<void(FakePlan&)> change;
    status_t result; // of AddSample
    const char* reason;
};

TEST(RefusalReasons, SayWhatTheFileDeliversAndWhatABankNeeds) {
    const std::vector<Case> cases = {
        {"float", [](FakePlan& s) { s.format = Fmt::B_AUDIO_FLOAT; }, B_MEDIA_BAD_FORMAT,
         "it delivers 32-bit float samples; a bank needs 16-bit samples"},
        {"int32", [](FakePlan& s) { s.format = Fmt::B_AUDIO_INT; }, B_MEDIA_BAD_FORMAT,
         "it delivers 32-bit integer samples; a bank needs 16-bit samples"},
        {"signed 8-bit", [](FakePlan& s) { s.format = Fmt::B_AUDIO_CHAR; }, B_ERROR,
         "it delivers signed 8-bit samples; a bank needs 16-bit samples"},
        {"48 kHz", [](FakePlan& s) { s.rate = 48000; }, B_MEDIA_BAD_FORMAT,
         "it delivers 48,000 Hz; a bank needs 44,100 Hz"},
        {"almost 44.1 kHz", [](FakePlan& s) { s.rate = 44100.5f; }, B_MEDIA_BAD_FORMAT,
         "it delivers 44,100.5 Hz; a bank needs 44,100 Hz"},
        {"six channels", [](FakePlan& s) { s.channels = 6; }, B_MEDIA_BAD_FORMAT,
         "6 channels; a bank needs mono or stereo"},
        {"negotiation fails", [](FakePlan& s) { s.negotiation = B_BAD_DATA; }, B_BAD_DATA,
         "Bad data"},
        {"no frame", [](FakePlan& s) { s.announced = s.delivered = 0; }, B_LAST_BUFFER_ERROR,
         "it holds no frame of sound"},
        {"claims 2^45 frames", [](FakePlan& s) { s.announced = int64(1) << 45; }, B_NO_MEMORY,
         "not enough memory to hold its 35,184,372,088,832 frames (134,217,728 MiB as a "
         "sample)"},
    };
    testing_support::TempDir dir;
    const auto path = (dir / "sound.wav").string();
    testing_support::WriteText(path, "the seam's decoder reads nothing of it");
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            FakePlan plan;
            c.change(plan);
            media_private::ScopedDecoderOverride decoder(
                [&](const std::string&) { return std::make_unique<FakeDecoder>(plan); });
            EXPECT_EQ(Refused(app, path), (Refusal{c.result, c.reason}));
        }
        media_private::ScopedDecoderOverride noTrack(
            [](const std::string&) { return std::unique_ptr<media_private::TrackDecoder>(); });
        EXPECT_EQ(Refused(app, path),
                  (Refusal{B_ERROR, "not an audio file: it holds no sound that can be decoded"}));
        CloseWindow(app);
    });
}

TEST(RefusalReasons, FilesThatAreNoFiles) {
    testing_support::TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        EXPECT_EQ(Refused(app, (dir / "missing").string()),
                  (Refusal{B_ERROR, "No such file or directory"}));
        EXPECT_EQ(Refused(app, dir.path().string()),
                  (Refusal{B_ERROR, "not a regular file but a folder"}));
        // A sound that cannot be opened because every descriptor is taken is no fault of the
        // file, and not told as one.
        const std::string sound = (dir / "sound.wav").string();
        audio_fixtures::WriteWav(sound, {}, audio_fixtures::SignalBytes16(441, 2, 44100));
        int lowestFree = 0;
        while (::fcntl(lowestFree, F_GETFD) != -1) {
            lowestFree++;
        }
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const rlimit none{rlim_t(lowestFree), saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const Refusal outOfDescriptors = Refused(app, sound);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(outOfDescriptors,
                  (Refusal{B_ERROR, "it cannot be opened: " + status_text(B_NO_MORE_FDS)}));
        EXPECT_EQ(Refused(app, sound).result, B_OK) << "with descriptors to spare, it is added";
        // A result that only writing a sample gives is told as it is.
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(dir.path().c_str(), &ref), B_OK);
        WithWindowLocked(app, [&](MainWindow& window) {
            EXPECT_EQ(window.RefusalReason(B_DEVICE_FULL, ref), "No space left on device");
        });
        CloseWindow(app);
    });
}

} // namespace
