// SPDX-License-Identifier: GPL-3.0-or-later
// The save answer (the application's thread) and drops (the window's thread) in flight at the
// same time: whichever comes first, every sample lands whole in exactly one bank and is
// counted once; each of the two orders is seen to happen. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include <AppDefs.h>
#include <Messenger.h>

#include "AppHarness.h"
#include "BankCheck.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace app_testing;

class SaveAndDrop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testing_support::TempDir>();
        files_ = faults::MakeShortSamples(dir_->path());
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const auto& file : files_) {
            paths.push_back(file.string());
        }
        return paths;
    }

    static std::unique_ptr<testing_support::TempDir> dir_;
    static std::vector<fs::path> files_;
};

std::unique_ptr<testing_support::TempDir> SaveAndDrop::dir_;
std::vector<fs::path> SaveAndDrop::files_;

std::vector<faults::StoredSample> SamplesOf(const fs::path& bank) {
    std::string error;
    const auto contents = faults::ReadContents(bank, error);
    EXPECT_TRUE(contents) << error;
    if (!contents) {
        return {};
    }
    EXPECT_EQ(contents->verdict, bank::Verdict::WellFormed) << bank << ": " << contents->problem;
    return contents->samples;
}

// The window's count, read under its lock, between two of its messages.
int32 Count(TheApp& app) {
    int32 count = -1;
    WithWindowLocked(app, [&](MainWindow&) { count = num; });
    return count;
}

TEST_F(SaveAndDrop, AnswerAndDropAtTheSameMoment) {
    // At least kLeastRounds, and more (up to kMostRounds) until each side has come first.
    constexpr int kLeastRounds = 12;
    constexpr int kMostRounds = 40;
    int rounds = 0;
    int dropsFirst = 0;
    const auto enough = [&] {
        const bool eachCameFirst = dropsFirst > 0 && dropsFirst < rounds;
        return rounds >= kMostRounds || (rounds >= kLeastRounds && eachCameFirst);
    };
    while (!enough()) {
        const int round = rounds++;
        SCOPED_TRACE("round " + std::to_string(round));
        // The window's thread takes a drop sooner than the application's thread opens a bank:
        // holding one side back by a little, in turn and longer each time, lets either come
        // first. Past the least rounds the side that has not yet come first is favoured.
        const int step = std::min(round / 2, 8);
        const auto lag = std::chrono::microseconds(step == 0 ? 0 : 500 << step);
        bool holdSaver = round % 2 == 0;
        if (round >= kLeastRounds) {
            holdSaver = dropsFirst == 0; // the drop has yet to come first
        }
        const auto saverLag = holdSaver ? lag : std::chrono::microseconds(0);
        const auto dropperLag = holdSaver ? std::chrono::microseconds(0) : lag;
        testing_support::TempDir banks;
        RunApp([&](TheApp& app) {
            ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
            std::latch start(2);
            std::thread saver([&] {
                BMessage answer = SaveAnswer(banks.path().string(), "race");
                start.arrive_and_wait();
                std::this_thread::sleep_for(saverLag);
                be_app_messenger.SendMessage(&answer);
            });
            std::thread dropper([&] {
                BMessage drop = Drop(Paths());
                BMessenger window(app.mainWindow);
                start.arrive_and_wait();
                std::this_thread::sleep_for(dropperLag);
                window.SendMessage(&drop);
            });
            saver.join();
            dropper.join();
            ASSERT_TRUE(WaitFor([&] { return BankOpen(app); }));
            // One more file, dropped once the bank is open, is taken after the first drop: the
            // count settles at 1 when that drop found no bank, at 4 when it found one.
            BMessage last = Drop({Paths().front()});
            BMessenger(app.mainWindow).SendMessage(&last);
            const int32 all = int32(files_.size()) + 1;
            EXPECT_TRUE(WaitFor([&] {
                const int32 count = Count(app);
                return count == 1 || count == all;
            })) << Count(app);
            CloseWindow(app);
        });
        const auto samples = SamplesOf(banks / "race");
        // A drop before the bank shows the save panel and brings nothing in; after it, every
        // file comes in.
        EXPECT_TRUE(samples.size() == 1 || samples.size() == files_.size() + 1) << samples.size();
        EXPECT_EQ(std::size_t(num), samples.size());
        dropsFirst += samples.size() == 1 ? 1 : 0;
    }
    EXPECT_GT(dropsFirst, 0) << "the drop never came first in " << rounds << " rounds";
    EXPECT_LT(dropsFirst, rounds) << "the answer never came first in " << rounds << " rounds";
    std::printf("[figures] save answer and drop at once: %d rounds, the drop came first in %d\n",
                rounds, dropsFirst);
}

TEST_F(SaveAndDrop, SecondAnswerWhileDropsAreImported) {
    constexpr int kDrops = 24;
    testing_support::TempDir banks;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, banks.path().string(), "first"));
        std::latch start(2);
        std::thread dropper([&] {
            BMessenger window(app.mainWindow);
            start.arrive_and_wait();
            for (int i = 0; i < kDrops; ++i) {
                BMessage drop = Drop({files_[std::size_t(i) % files_.size()].string()});
                window.SendMessage(&drop);
            }
        });
        // The answer goes once the first bank has a sample, while the other drops still wait.
        std::thread saver([&] {
            BMessage answer = SaveAnswer(banks.path().string(), "second");
            start.arrive_and_wait();
            EXPECT_TRUE(WaitFor([&] { return Count(app) >= 1; }));
            be_app_messenger.SendMessage(&answer);
        });
        dropper.join();
        saver.join();
        ASSERT_TRUE(WaitFor([] {
            auto window = ShownWindow();
            return window && window->title == "second";
        }));
        // One more, surely into the second bank.
        BMessage last = Drop({files_.front().string()});
        BMessenger(app.mainWindow).SendMessage(&last);
        // Quitting the application takes the window down at once, whatever it still has queued:
        // every drop is waited for first.
        EXPECT_TRUE(WaitFor([&] { return Count(app) == kDrops + 1; })) << Count(app);
        CloseWindow(app);
    });
    const auto first = SamplesOf(banks / "first");
    const auto second = SamplesOf(banks / "second");
    EXPECT_GE(first.size(), 1u) << "no drop came before the answer";
    EXPECT_GE(second.size(), 1u) << "no drop came after the answer";
    EXPECT_EQ(first.size() + second.size(), std::size_t(kDrops + 1));
    EXPECT_EQ(num, kDrops + 1);
    std::printf("[figures] second answer during drops: %zu samples in the first bank, %zu in the "
                "second\n",
                first.size(), second.size());
}

} // namespace
