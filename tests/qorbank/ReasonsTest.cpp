// The reasons given for refused files, for results that real files seldom or never produce:
// the window's import runs on decoders behind the media kit's seam, and each refusal is
// explained as qorbank explains it.
#include <gtest/gtest.h>

#include <MediaDecoderSeam.h>

#include "AppHarness.h"
#include "FakeDecoder.h"
#include "Reasons.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using Fmt = media_raw_audio_format;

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
            entry_ref ref;
            ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
            status_t result = B_OK;
            WithWindowLocked(app, [&](MainWindow& window) { result = window.AddSample(ref); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(qorbank::RefusalReason(result, path), c.reason);
        }
        media_private::ScopedDecoderOverride noTrack(
            [](const std::string&) { return std::unique_ptr<media_private::TrackDecoder>(); });
        EXPECT_EQ(qorbank::RefusalReason(B_ERROR, path),
                  "not an audio file: it holds no sound that can be decoded");
        CloseWindow(app);
    });
}

TEST(RefusalReasons, FilesThatAreNoFiles) {
    testing_support::TempDir dir;
    EXPECT_EQ(qorbank::RefusalReason(B_ERROR, (dir / "missing").string()),
              "No such file or directory");
    EXPECT_EQ(qorbank::RefusalReason(B_ERROR, dir.path().string()),
              "not a regular file but a folder");
    EXPECT_EQ(qorbank::RefusalReason(B_DEVICE_FULL, dir.path().string()),
              "No space left on device");
}

} // namespace
