// SPDX-License-Identifier: GPL-3.0-or-later
// The sample import against decoders that deliver what real files no longer do: other formats
// and rates, lengths that differ from what they announced, failures part way, impossible sizes,
// and a bank that cannot take the sample.
#include <gtest/gtest.h>
#include <regex>

#include "AppHarness.h"
#include "BankParse.h"
#include "FakeDecoder.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using testing_support::CaptureFd;
using testing_support::ReadBytes;
using testing_support::TempDir;
using Fmt = media_raw_audio_format;

// A bank holding no sample records is this long. The write-failure test below computes its size
// limits and truncation point from it.
constexpr size_t kHeaderSize = 26;

// The stored sound the import must write for plan: the delivered frames up to the announced
// length, widened to stereo, silence where the decoder fell short.
std::vector<uint8_t> ExpectedSound(const FakePlan& plan) {
    // A failing read is expected only at a buffer boundary, so failAfter rounds up to whole
    // buffers: with 500-frame buffers, 512 becomes 1000. A negative failAfter means no failure,
    // and delivered caps the result either way.
    const int64 real = std::min(
        plan.delivered,
        plan.failAfter >= 0
            ? ((plan.failAfter + plan.bufferFrames - 1) / plan.bufferFrames) * plan.bufferFrames
            : plan.delivered);
    // Sized by the announced length and zero-filled, so frames that never arrive stay silent. The
    // announced length must be sane here: -5 cast to size_t would ask for a huge vector, and only
    // accepted plans reach this call.
    std::vector<uint8_t> sound(size_t(plan.announced) * 4, 0);
    // Stops at the shorter of the two lengths. With 100 frames announced and 1000 delivered, the
    // surplus 900 are dropped.
    for (int64 f = 0; f < std::min(real, plan.announced); ++f) {
        for (uint32 c = 0; c < 2; ++c) {
            // Mono reads channel 0 for both sides, which is the widening to stereo. The unsigned
            // cast keeps the shift below from dragging in sign bits.
            const auto bits = static_cast<uint16>(FakeSample(f, plan.channels == 1 ? 0 : c));
            // Stored low byte first, four bytes a frame: the right sample of frame 3 goes to bytes
            // 14 and 15. That holds for big-endian plans too.
            sound[size_t(f) * 4 + c * 2] = uint8(bits & 0xff);
            sound[size_t(f) * 4 + c * 2 + 1] = uint8(bits >> 8);
        }
    }
    return sound;
}

// One row of the table: what the decoder pretends to deliver and the status AddSample must return.
// The label also becomes the test's name, so labels must stay distinct once their punctuation is
// replaced.
struct ImportCase {
    const char* label;
    FakePlan plan;
    status_t expected;
};

class Import : public testing::TestWithParam<ImportCase> {};

TEST_P(Import, ResultAndBank) {
    const ImportCase& c = GetParam();
    TempDir dir;
    testing_support::WriteText(dir / "sound.wav", "stands for a sound");
    // The factory ignores the path, so the text in sound.wav is never decoded. The override has to
    // outlive RunApp, where AddSample asks for a decoder.
    media_private::ScopedDecoderOverride decoder(
        [&](const std::string&) { return std::make_unique<FakeDecoder>(c.plan); });
    // Capturing starts before the application runs, so that the import's trace on standard output
    // can be matched afterwards.
    CaptureFd out(1);
    RunApp([&](TheApp& app) {
        // A failed ASSERT here leaves only the lambda, not the test body, which goes on to parse
        // the bank.
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        entry_ref ref;
        get_ref_for_path((dir / "sound.wav").c_str(), &ref);
        WithWindowLocked(app,
                         [&](MainWindow& window) { EXPECT_EQ(window.AddSample(ref), c.expected); });
        CloseWindow(app);
    });
    const std::string trace = out.Stop();
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    // These two checks stand before the split on the status, so a refused import must leave a
    // well-formed file as well.
    EXPECT_TRUE(bank->complete);
    EXPECT_EQ(bank->trailing, 0u);
    // Refused cases end here, which keeps plans announcing -5 or 2^40 frames away from
    // ExpectedSound.
    if (c.expected != B_OK) {
        EXPECT_TRUE(bank->samples.empty()) << "a refused file leaves the bank as it was";
        return;
    }
    ASSERT_EQ(bank->samples.size(), 1u);
    EXPECT_EQ(bank->samples[0].name, "sound.wav");
    EXPECT_EQ(bank->samples[0].sound.size(), size_t(c.plan.announced) * 4);
    EXPECT_EQ(bank->samples[0].sound, ExpectedSound(c.plan));
    // The summary line counts the reads that delivered.
    std::smatch match;
    // Group 1 is the number of reads, group 2 the byte total. The match points into trace, so
    // trace must stay alive and unchanged while it is used.
    ASSERT_TRUE(
        std::regex_search(trace, match, std::regex("Real Read : (\\d+) , TOTALYBYTES (\\d+)")))
        << trace;
    // The total follows the announced length, not the delivered one: 100 frames announced and 1000
    // delivered still give 400.
    EXPECT_EQ(std::stoll(match[2]), c.plan.announced * 4);
    if (c.plan.channels == 1) {
        const std::regex zLine("z= \\d+\n");
        const auto zLines = std::distance(std::sregex_iterator(trace.begin(), trace.end(), zLine),
                                          std::sregex_iterator());
        EXPECT_EQ(zLines, std::stoll(match[1])) << "one z= line per read";
    }
}

// Starts from the default plan, so each table row spells out only what differs from the plain
// stereo case.
FakePlan Plan(std::function<void(FakePlan&)> change) {
    FakePlan plan;
    change(plan);
    return plan;
}

// A read that fails part way is still accepted, with silence after the last delivered buffer,
// whereas a bad format or length is refused. The exact status matters: unsigned 8-bit gives
// B_MEDIA_BAD_FORMAT, signed 8-bit B_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Decoders, Import,
    testing::Values(
        ImportCase{"stereo", {}, B_OK},
        ImportCase{"mono", Plan([](FakePlan& s) { s.channels = 1; }), B_OK},
        ImportCase{"zero frames", Plan([](FakePlan& s) { s.announced = s.delivered = 0; }),
                   B_LAST_BUFFER_ERROR},
        ImportCase{"float", Plan([](FakePlan& s) { s.format = Fmt::B_AUDIO_FLOAT; }),
                   B_MEDIA_BAD_FORMAT},
        ImportCase{"int32", Plan([](FakePlan& s) { s.format = Fmt::B_AUDIO_INT; }),
                   B_MEDIA_BAD_FORMAT},
        ImportCase{"unsigned 8-bit", Plan([](FakePlan& s) { s.format = Fmt::B_AUDIO_UCHAR; }),
                   B_MEDIA_BAD_FORMAT},
        ImportCase{"signed 8-bit", Plan([](FakePlan& s) { s.format = Fmt::B_AUDIO_CHAR; }),
                   B_ERROR},
        ImportCase{"unknown code", Plan([](FakePlan& s) { s.format = 0x77; }), B_ERROR},
        ImportCase{"22050 Hz", Plan([](FakePlan& s) { s.rate = 22050; }), B_MEDIA_BAD_FORMAT},
        ImportCase{"almost 44100", Plan([](FakePlan& s) { s.rate = 44100.5f; }),
                   B_MEDIA_BAD_FORMAT},
        ImportCase{"three channels", Plan([](FakePlan& s) { s.channels = 3; }), B_MEDIA_BAD_FORMAT},
        ImportCase{"65535 channels", Plan([](FakePlan& s) { s.channels = 65535; }),
                   B_MEDIA_BAD_FORMAT},
        ImportCase{"negotiation fails", Plan([](FakePlan& s) { s.negotiation = B_BAD_DATA; }),
                   B_BAD_DATA},
        ImportCase{"claims 2^40 frames", Plan([](FakePlan& s) { s.announced = int64(1) << 40; }),
                   B_NO_MEMORY},
        ImportCase{"claims a negative length", Plan([](FakePlan& s) { s.announced = -5; }),
                   B_BAD_DATA},
        // Short delivery ends in silence, never in whatever the buffer held.
        ImportCase{"fewer frames", Plan([](FakePlan& s) { s.delivered = 600; }), B_OK},
        ImportCase{"fewer frames, each buffer filled past them",
                   Plan([](FakePlan& s) { s.delivered = 600, s.scribble = true; }), B_OK},
        ImportCase{"fewer frames, mono",
                   Plan([](FakePlan& s) { s.channels = 1, s.delivered = 333; }), B_OK},
        // Far more than announced: copying stops at the end of the buffer.
        ImportCase{"ten times more",
                   Plan([](FakePlan& s) { s.announced = 100, s.delivered = 1000; }), B_OK},
        ImportCase{"ten times more, mono",
                   Plan([](FakePlan& s) { s.channels = 1, s.announced = 100, s.delivered = 1000; }),
                   B_OK},
        ImportCase{"read fails part way", Plan([](FakePlan& s) { s.failAfter = 512; }), B_OK},
        ImportCase{"big-endian samples",
                   Plan([](FakePlan& s) { s.byteOrder = B_MEDIA_BIG_ENDIAN; }), B_OK}),
    [](const testing::TestParamInfo<ImportCase>& row) {
        std::string name = row.param.label;
        for (char& ch : name) {
            // GoogleTest takes only letters, digits and underscores in these names, so "22050 Hz"
            // becomes "22050_Hz". The cast is needed because isalnum is undefined for negative
            // char values.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(Import, NoTrackIsRefused) {
    TempDir dir;
    testing_support::WriteText(dir / "empty.wav", "x");
    // A null decoder stands for a file in which no track was found.
    media_private::ScopedDecoderOverride decoder(
        [](const std::string&) -> std::unique_ptr<media_private::TrackDecoder> { return nullptr; });
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        entry_ref ref;
        get_ref_for_path((dir / "empty.wav").c_str(), &ref);
        WithWindowLocked(app,
                         [&](MainWindow& window) { EXPECT_EQ(window.AddSample(ref), B_ERROR); });
        CloseWindow(app);
    });
    // The 26-byte header and 16 bytes more: the refused file has added nothing.
    EXPECT_EQ(ReadBytes(dir / "bank").size(), 42u);
}

// A bank that cannot take a record, at every byte of the sample's four records: the sample is
// taken back whole, the window can go on, and the bank holds only whole samples.
TEST(Import, WriteFailureAnywhereLeavesOnlyWholeSamples) {
    TempDir dir;
    testing_support::WriteText(dir / "s.wav", "x");
    FakePlan plan;
    // Ten stereo frames of four bytes make the 40 sound bytes counted in sampleSize.
    plan.announced = plan.delivered = 10;
    media_private::ScopedDecoderOverride decoder(
        [&](const std::string&) { return std::make_unique<FakeDecoder>(plan); });
    // Four records with 16 bytes of overhead each; the second also carries the 5 characters of
    // "s.wav", the third the 40 sound bytes. The sum is 16 + 21 + 56 + 16 = 109, and renaming the
    // file or changing the plan changes it.
    const size_t sampleSize = 16 + (16 + 5) + (16 + 40) + 16;
    CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        entry_ref ref;
        get_ref_for_path((dir / "s.wav").c_str(), &ref);
        // Room runs from 0 to 108, so the limit goes from 135 bytes, just the first sample, to
        // 243, one byte short of two.
        for (size_t room = 0; room < sampleSize; ++room) {
            WithWindowLocked(app, [&](MainWindow& window) {
                {
                    // The limit lives only in this inner block, so it is lifted before the
                    // position check and the reset.
                    testing_support::FileSizeLimit limit(kHeaderSize + sampleSize + room);
                    // The first sample fits; the second runs out of room at byte room.
                    EXPECT_EQ(window.AddSample(ref), B_OK);
                    EXPECT_EQ(window.AddSample(ref), B_FILE_TOO_LARGE) << "room " << room;
                }
                // The position must be back at the end of the first sample, byte 135, however much
                // of the second had been written.
                EXPECT_EQ(file->Position(), off_t(kHeaderSize + sampleSize)) << "room " << room;
                // Back to the bare header for the next round.
                file->SetSize(off_t(kHeaderSize));
                // Truncating does not move the file position. Without this seek the next round
                // would write from byte 135 and leave a gap after the header.
                file->Seek(off_t(kHeaderSize), SEEK_FROM_START);
            });
        }
        // With no limit in force the same window must still accept a sample; it is the only one in
        // the final bank, as each round removed its own.
        WithWindowLocked(app, [&](MainWindow& window) { EXPECT_EQ(window.AddSample(ref), B_OK); });
        CloseWindow(app);
    });
    EXPECT_NE(err.Stop().find("cannot add s.wav to the bank: File too large"), std::string::npos);
    auto bank = ParseBank(ReadBytes(dir / "bank"));
    ASSERT_TRUE(bank);
    EXPECT_TRUE(bank->complete);
    EXPECT_EQ(bank->samples.size(), 1u);
}

} // namespace
