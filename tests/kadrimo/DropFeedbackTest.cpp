// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of its drops besides the count: the status line's tool tip of what was
// added and refused, the notification text of one drop's refusals, the busy cursor during a long
// import, and the window's icon.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <AudioFixtures.h>
#include <MediaDecoderSeam.h>
#include <Messenger.h>

#include "AppHarness.h"
#include "DropReport.h"
#include "FakeDecoder.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
namespace fs = std::filesystem;
using testing_support::TempDir;

// ---- The report's text ----------------------------------------------------------------------

struct Step {
    // A case need not set this at all: steps that come before any BeginDrop still count as one
    // drop, as the cases built from Many alone expect.
    bool newDrop = false; // BeginDrop before it
    std::string name;
    std::string reason;       // empty: added
    std::string warning = {}; // for one added: what it lacks
};

// The title and body are compared in every case, so leaving them empty demands a notice with no
// text; only the history can be left unchecked.
struct ReportCase {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> history; // nothing: not the point of the case
    std::string title;
    std::string body;
};

// Names run from 1 in the order reported: Many(2, "t", kNoSound) refuses t1, then t2. An empty
// reason makes them added files instead, and no step begins a new drop.
std::vector<Step> Many(std::size_t count, const std::string& stem, const std::string& reason) {
    std::vector<Step> steps;
    for (std::size_t i = 1; i <= count; ++i) {
        steps.push_back({false, stem + std::to_string(i), reason});
    }
    return steps;
}

// Joins runs of steps inside a case's initializer. The left side is taken by value, so the
// caller's own vector stays as it was.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The history text for files added as stem1 to stemN, counting down because the newest line comes
// first: Lines(2, "k") is "added k2", then "added k1". The tool tip case cuts Lines(25, "k")
// before "\nadded k5", which leaves the twenty lines k25 to k6; the leading newline and "added "
// keep the search from stopping inside k25 or k15.
std::string Lines(std::size_t count, const std::string& stem) {
    std::string text;
    // The index is unsigned, so the loop has to end at 1; a test for i >= 0 would hold forever.
    for (std::size_t i = count; i >= 1; --i) {
        text += (text.empty() ? "" : "\n") + ("added " + stem + std::to_string(i));
    }
    return text;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails,
// in place of the struct's raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, TellsWhatWasAddedAndRefused) {
    DropReport report;
    for (const Step& step : GetParam().steps) {
        if (step.newDrop) {
            report.BeginDrop();
        }
        // The reason alone decides the call, so a warning given together with a reason would be
        // ignored.
        if (step.reason.empty()) {
            report.Added(step.name, step.warning);
        } else {
            report.Refused(step.name, step.reason);
        }
    }
    if (GetParam().history) {
        EXPECT_EQ(report.History(), *GetParam().history);
    }
    // Asked once, after the last step, so it shows what remains of earlier drops by then: their
    // refusals must be gone from the notice though the history still has them.
    const DropReport::Notice notice = report.DropNotice();
    EXPECT_EQ(notice.title, GetParam().title);
    EXPECT_EQ(notice.body, GetParam().body);
}

// The report gets these texts ready made, so the cases test how it arranges and groups them and
// not how a reason is worded.
const std::string kNoSound = "not an audio file";
const std::string kChannels = "3 channels; a bank needs mono or stereo";
const std::string kDamaged = "damaged: 0.093 s of its sound did not decode (from 0:03.344) and is "
                             "silence in its place";

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    testing::Values(
        ReportCase{"NothingRefused",
                   {{true, "a.wav", ""}, {false, "b.wav", ""}},
                   "added b.wav\nadded a.wav",
                   "",
                   ""},
        ReportCase{"OneRefusedMostRecentFirst",
                   {{true, "a.wav", ""}, {false, "n.txt", kNoSound}, {false, "c.wav", ""}},
                   "added c.wav\nrefused n.txt: " + kNoSound + "\nadded a.wav",
                   "1 file not added to the bank",
                   "n.txt: " + kNoSound},
        // Only the last drop's refusals are told; the tool tip keeps them all.
        ReportCase{"ANewDropTellsOnlyItsOwn",
                   {{true, "n.txt", kNoSound}, {true, "six.wav", kChannels}},
                   "refused six.wav: " + kChannels + "\nrefused n.txt: " + kNoSound,
                   "1 file not added to the bank",
                   "six.wav: " + kChannels},
        ReportCase{"ADropWithoutRefusalsAfterOneWithTellsNothing",
                   {{true, "n.txt", kNoSound}, {true, "a.wav", ""}},
                   "added a.wav\nrefused n.txt: " + kNoSound,
                   "",
                   ""},
        ReportCase{"FiveAreListed", Many(5, "n", kNoSound),
                   [] {
                       // The tool tip runs from n5 down to n1, while the notice for the same five
                       // refusals runs from n1 up to n5.
                       std::string h;
                       for (int i = 5; i >= 1; --i) {
                           h += (h.empty() ? "" : "\n") +
                                ("refused n" + std::to_string(i) + ": " + kNoSound);
                       }
                       return h;
                   }(),
                   "5 files not added to the bank",
                   "n1: " + kNoSound + "\nn2: " + kNoSound + "\nn3: " + kNoSound +
                       "\nn4: " + kNoSound + "\nn5: " + kNoSound},
        // Six or more are grouped by reason, in the order the reasons came.
        ReportCase{"ManyAreGroupedByReason",
                   Many(2, "t", kNoSound) + std::vector<Step>{{false, "six.wav", kChannels}} +
                       Many(5, "u", kNoSound),
                   std::nullopt, "8 files not added to the bank",
                   "t1, t2, u1 and 4 more: " + kNoSound + "\nsix.wav: " + kChannels},
        // A file added with a warning is told as a refused one is, and with it; only its own
        // drop's warnings.
        ReportCase{"AWarningIsToldWithTheFile",
                   {{true, "a.wav", ""}, {true, "d.flac", "", kDamaged}, {false, "b.wav", ""}},
                   "added b.wav\nadded d.flac (" + kDamaged + ")\nadded a.wav",
                   "1 file added with a warning",
                   "d.flac: added, " + kDamaged},
        ReportCase{"RefusalsComeBeforeWarnings",
                   {{true, "d.flac", "", kDamaged}, {false, "n.txt", kNoSound}},
                   std::nullopt,
                   "1 file not added to the bank, 1 file added with a warning",
                   "n.txt: " + kNoSound + "\nd.flac: added, " + kDamaged},
        ReportCase{"ManyWarningsAreCounted",
                   [] {
                       std::vector<Step> steps;
                       for (int i = 1; i <= 7; ++i) {
                           // The empty reason makes each of the seven an added file with a
                           // warning. The notice lists w1 to w5 and counts the other two.
                           steps.push_back({false, "w" + std::to_string(i), "", kDamaged});
                       }
                       return steps;
                   }(),
                   std::nullopt, "7 files added with a warning",
                   "w1: added, " + kDamaged + "\nw2: added, " + kDamaged + "\nw3: added, " +
                       kDamaged + "\nw4: added, " + kDamaged + "\nw5: added, " + kDamaged +
                       "\nand 2 more added with a warning"},
        // The tool tip keeps the newest twenty lines and counts the rest.
        ReportCase{"TheToolTipKeepsTheNewest", Many(25, "k", ""),
                   Lines(25, "k").substr(0, Lines(25, "k").find("\nadded k5")) + "\nand 5 earlier",
                   "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The window -----------------------------------------------------------------------------

std::string ToolTip() {
    // One snapshot serves the whole lookup. With no window or no label the answer is an empty
    // string, so a wait can poll this at any moment.
    const auto window = ShownWindow();
    const auto* label = window ? FindView(window->views, "label") : nullptr;
    return label != nullptr ? label->toolTip : std::string();
}

TEST(StatusLineToolTip, ListsWhatThisWindowAddedAndRefusedMostRecentFirst) {
    TempDir dir;
    // The fixture picks its own file name; the expected tool tip needs a known one. The copy below
    // reads the file under its new name, so it has to come second.
    fs::rename(audio_fixtures::Make(audio_fixtures::Kind::Stereo16, dir.path()).path,
               dir / "kick.wav");
    fs::copy_file(dir / "kick.wav", dir / "snare.wav");
    testing_support::WriteText(dir / "notes.txt", "not a sound");
    testing_support::CaptureFd err(2);
    std::string before;
    std::string after;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        before = ToolTip();
        // Two drops are sent without waiting between them. The second holds a refusal and then an
        // addition, so the expected text shows that the history spans drops and keeps the order
        // within one.
        for (const auto& drop : {std::vector<std::string>{(dir / "kick.wav").string()},
                                 std::vector<std::string>{(dir / "notes.txt").string(),
                                                          (dir / "snare.wav").string()}}) {
            BMessage message = Drop(drop);
            BMessenger(app.mainWindow).SendMessage(&message);
        }
        // snare.wav is the last file of the last drop, so once its line is on top the other two
        // have been handled. The result is not tested here: after a timeout the comparison of the
        // text below fails.
        WaitFor([] { return ToolTip().rfind("added snare.wav", 0) == 0; });
        after = ToolTip();
        CloseWindow(app);
    });
    const std::string said = err.Stop();
    const std::string refused = "kadrimo: refused " + (dir / "notes.txt").string() + ": ";
    const std::size_t at = said.find(refused);
    ASSERT_NE(at, std::string::npos) << said;
    // The reason is cut from the line on standard error, from the end of the prefix up to the
    // newline. The test thus demands that the tool tip gives the same reason, without fixing its
    // wording.
    const std::string reason =
        said.substr(at + refused.size(), said.find('\n', at) - at - refused.size());
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, "added snare.wav\nrefused notes.txt: " + reason + "\nadded kick.wav");
}

// Holds every read of the sound until the test lets it go.
class Gate {
public:
    // The wait tests the flag, so a reader that comes after Open goes straight through and a
    // spurious wakeup lets nobody pass.
    void Pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    // The flag is set under the mutex, so a reader cannot find it false and then miss the
    // notification. The gate never shuts again, and opening it twice does no harm.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Only ReadFrames waits at the gate. Format, length and seeking are answered at once by the fake,
// so an import gets as far as its first read and stays there. The gate is held by reference and
// must outlive the decoder.
class HeldDecoder : public media_private::TrackDecoder {
public:
    HeldDecoder(const FakePlan& plan, Gate& gate) : fake_(plan), gate_(gate) {}

    status_t DecodedFormat(media_format* format) override { return fake_.DecodedFormat(format); }
    int64 CountFrames() const override { return fake_.CountFrames(); }
    bigtime_t Duration() const override { return fake_.Duration(); }
    status_t SeekToFrame(int64* frame, int32 flags) override {
        return fake_.SeekToFrame(frame, flags);
    }
    status_t ReadFrames(void* buffer, int64* frameCount, media_header* header) override {
        gate_.Pass();
        return fake_.ReadFrames(buffer, frameCount, header);
    }

private:
    FakeDecoder fake_;
    Gate& gate_;
};

TEST(BusyCursor, ShowsWhileALongDropIsImportedAndTheStatusLineWaitsAsBefore) {
    TempDir dir;
    // The file only has to exist under this name: its text is no sound, and the frames come from
    // the decoder override below.
    testing_support::WriteText(dir / "long.wav", "stands for a sound");
    // Declared before the override and the app's run, so it is destroyed after both and no decoder
    // is left with a dangling reference.
    Gate gate;
    media_private::ScopedDecoderOverride decoder(
        [&](const std::string&) { return std::make_unique<HeldDecoder>(FakePlan{}, gate); });
    testing_support::CaptureFd out(1);
    RunApp([&](TheApp& app) {
        // However the scenario ends, the import is let go, so that the window can close.
        struct Release {
            Gate& gate;
            // Runs on an early return from a failed ASSERT too. On the normal path the gate is
            // already open by then.
            ~Release() { gate.Open(); }
        } release{gate};
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "bank"));
        // The starting point: without it, a cursor that was busy all along would satisfy the wait
        // below.
        EXPECT_FALSE(ShownWindow()->busy);
        BMessage drop = Drop({(dir / "long.wav").string()});
        BMessenger(app.mainWindow).SendMessage(&drop);
        EXPECT_TRUE(WaitFor([] {
            const auto window = ShownWindow();
            return window && window->busy;
        }));
        // The import is still held at its first read, so nothing has been added and the line must
        // keep its invitation.
        EXPECT_EQ(StatusText(*ShownWindow()), "Drag and Drop files here!");
        // Has to come before the wait for the count, which cannot change while the read is
        // blocked.
        gate.Open();
        EXPECT_TRUE(WaitFor([] { return StatusText(*ShownWindow()) == "File In Bank :   1"; }));
        // The end of the busy cursor gets a wait of its own, since it need not show in the same
        // snapshot as the new count.
        EXPECT_TRUE(WaitFor([] {
            const auto window = ShownWindow();
            return window && !window->busy;
        }));
        CloseWindow(app);
    });
    // The captured text is dropped; capturing keeps what the import prints out of the test's own
    // output.
    out.Stop();
}

TEST(WindowIcon, IsTheProjectsIcon) {
    int iconWidth = 0;
    RunApp([&](TheApp&) {
        // Polls until a snapshot reports an icon, which need not be the first one. If none ever
        // does, the width stays 0 and the check after the run fails.
        WaitFor([&] {
            const auto window = ShownWindow();
            iconWidth = window ? window->iconWidth : 0;
            return iconWidth > 0;
        });
    });
    // The icon rendered from the project's SVG at 128 pixels.
    EXPECT_EQ(iconWidth, 128);
}

} // namespace
