// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bank through its save dialog: a name another program is writing is refused
// before a byte changes and the dialog comes back, and a bank may live in the root folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <AppDefs.h>
#include <DisplayReadback.h>
#include <Messenger.h>
#include <WriterLock.h>

#include "AppHarness.h"
#include "BankCheck.h"
#include "RunningProgram.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace app_testing;
using testing_support::ReadBytes;
using testing_support::TempDir;

bool LockedForWriting(const fs::path& path) {
    bool locked = false;
    return is_locked_for_writing(path.c_str(), &locked) == B_OK && locked;
}

std::size_t WholeSamples(const fs::path& bank) {
    std::string error;
    const auto contents = faults::ReadContents(bank, error);
    EXPECT_TRUE(contents) << error;
    if (!contents) {
        return 0;
    }
    EXPECT_EQ(contents->verdict, bank::Verdict::WellFormed) << bank << ": " << contents->problem;
    return contents->samples.size();
}

TEST(TwoWindows, TheSecondIsRefusedAndAsksAgain) {
    TempDir dir;
    faults::MakeWav(dir / "kick.wav", 0.5);
    constexpr int kFiles = 200;
    std::vector<std::string> driverArgs{dir.path().string(), "kit.qorbank"};
    for (int i = 0; i < kFiles; ++i) {
        driverArgs.push_back((dir / "kick.wav").string());
    }
    const fs::path bank = dir / "kit.qorbank";

    // The first window, in a program of its own, fills the bank one drop after another.
    testing_support::RunningProgram first(KADRIMO_FAULTS_DRIVER, driverArgs);
    ASSERT_TRUE(WaitFor([&] { return LockedForWriting(bank); }, std::chrono::seconds(30)));
    const auto before = ReadBytes(bank);

    testing_support::CaptureFd err(2);
    display::readback::Answered asked;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return SaveDialogShowing(); }));
        // The question says so and offers nothing but Cancel: the dialog stays up, and the
        // window opens no bank.
        asked = display::readback::AcceptSaveDialogAnswering(dir.path().string(), "kit",
                                                             display::readback::kPressEnter);
        EXPECT_TRUE(SaveDialogShowing());
        EXPECT_FALSE(BankOpen(app));
        CloseWindow(app);
    });
    err.Stop();
    EXPECT_FALSE(asked.saved);
    EXPECT_EQ(asked.buttons, std::vector<std::string>{"Cancel"});
    const bool said = asked.question.find("is open for writing in another program (faults_driver, "
                                          "process ") != std::string::npos;
    EXPECT_TRUE(said) << asked.question;
    // Not one byte of the first window's bank was changed: what it holds now begins with what
    // it held then, and it ends whole.
    const auto after = ReadBytes(bank);
    ASSERT_GE(after.size(), before.size());
    const bool untouched = std::equal(before.begin(), before.end(), after.begin());
    EXPECT_TRUE(untouched);

    const auto end = first.Wait();
    EXPECT_TRUE(end.exited && end.code == 0) << end.err;
    const std::size_t samples = WholeSamples(bank);
    EXPECT_EQ(samples, std::size_t(kFiles));
    std::printf("[figures] two windows on one bank: second refused %s, first bank untouched %s, "
                "%zu of %d samples whole after\n",
                said ? "yes" : "no", untouched ? "yes" : "no", samples, kFiles);
}

TEST(RootFolder, TheWindowSavesABankThere) {
    if (!testing_support::RunningAsRoot()) {
        GTEST_SKIP() << "only root may create files in /";
    }
    TempDir dir;
    faults::MakeWav(dir / "kick.wav", 0.2);
    const std::string name = "kadrimo-test-" + std::to_string(::getpid()) + ".qorbank";
    const fs::path bank = fs::path("/") / name;
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } remove{bank};

    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return SaveDialogShowing(); }));
        ASSERT_TRUE(display::readback::AcceptSaveDialog("/", name));
        ASSERT_TRUE(WaitFor([&] {
            const auto window = ShownWindow();
            return window && window->title == name && BankOpen(app);
        }));
        BMessage drop = Drop({(dir / "kick.wav").string()});
        BMessenger(app.mainWindow).SendMessage(&drop);
        ASSERT_TRUE(WaitFor([&] { return StatusText(*ShownWindow()) == "File In Bank :   1"; }));
        CloseWindow(app);
    });
    const std::size_t samples = WholeSamples(bank);
    EXPECT_EQ(samples, 1u);
    std::printf("[figures] the window's bank in /: %zu of 1 sample whole after\n", samples);
}

} // namespace
