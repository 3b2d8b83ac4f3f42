// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing a file that is there already in the save dialog: a complete bank can be added to in
// place, replaced or left alone; a damaged bank only replaced or left alone; any other file
// gets the dialog's own replace question.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <AudioFixtures.h>
#include <DisplayReadback.h>
#include <Messenger.h>
#include <RunningProgram.h>
#include <WriterLock.h>

#include "AppHarness.h"
#include "BankParse.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
namespace fs = std::filesystem;
using audio_fixtures::Kind;
using testing_support::ReadBytes;
using testing_support::ReadXattr;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Five sounds of different kinds, under names of their own.
std::vector<std::string> Sounds(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (Kind kind : {Kind::Stereo16, Kind::Mono16, Kind::Flac, Kind::Rate22050, Kind::OneFrame}) {
        paths.push_back(audio_fixtures::Make(kind, folder).path.string());
    }
    return paths;
}

// qorbank build BANK FILE..., as a user runs it.
void QorbankBuild(const fs::path& bank, const std::vector<std::string>& files) {
    std::vector<std::string> args{"build", bank.string()};
    args.insert(args.end(), files.begin(), files.end());
    testing_support::RunningProgram build(QORBANK_PROGRAM, args);
    const auto end = build.Wait();
    ASSERT_TRUE(end.exited && end.code == 0) << end.err;
}

struct Session {
    display::readback::Answered asked;
    std::string statusAfterSave; // once the answer was taken (or the dialog stayed up)
    bool bankOpen = false;
    bool dialogStillShowing = false;
    std::string statusAfterDrop; // when drop is not empty
    std::string err;
};

// Starts the window, chooses name in folder in the save dialog and answers its question with
// answer; drops drop when a bank is open, then closes the window.
Session ChooseAndDrop(const fs::path& folder, const std::string& name, const std::string& answer,
                      const std::vector<std::string>& drop, const std::string& expectedStatus) {
    Session session;
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return SaveDialogShowing(); }));
        session.asked = display::readback::AcceptSaveDialogAnswering(folder.string(), name, answer);
        WaitFor([&] { return BankOpen(app); }, std::chrono::seconds(2));
        session.bankOpen = BankOpen(app);
        session.dialogStillShowing = SaveDialogShowing();
        session.statusAfterSave = StatusText(*ShownWindow());
        if (session.bankOpen && !drop.empty()) {
            BMessage message = Drop(drop);
            BMessenger(app.mainWindow).SendMessage(&message);
            WaitFor([&] { return StatusText(*ShownWindow()) == expectedStatus; });
            session.statusAfterDrop = StatusText(*ShownWindow());
        }
        CloseWindow(app);
    });
    session.err = err.Stop();
    return session;
}

const std::vector<std::string> kBankButtons{"Replace", "Add to it", "Cancel"};
const std::vector<std::string> kDamagedButtons{"Replace", "Cancel"};

TEST(AddToBank, AddingTwoToABankOfThreeGivesTheBuildOfAllFive) {
    TempDir dir;
    const std::vector<std::string> sounds = Sounds(dir / "sounds");
    const fs::path bank = dir / "kit.qorbank";
    QorbankBuild(bank, {sounds[0], sounds[1], sounds[2]});
    const Bytes before = ReadBytes(bank);

    const Session session =
        ChooseAndDrop(dir.path(), "kit", "Add to it", {sounds[3], sounds[4]}, "File In Bank :   5");
    EXPECT_TRUE(session.asked.saved);
    EXPECT_EQ(session.asked.buttons, kBankButtons);
    EXPECT_NE(session.asked.question.find("bank of 3 samples"), std::string::npos)
        << session.asked.question;
    // The count starts from the samples the bank holds.
    EXPECT_EQ(session.statusAfterSave, "File In Bank :   3");
    EXPECT_EQ(session.statusAfterDrop, "File In Bank :   5");

    QorbankBuild(dir / "all", sounds);
    const Bytes after = ReadBytes(bank);
    EXPECT_EQ(after, ReadBytes(dir / "all"));
    EXPECT_EQ(ReadXattr(bank, "user.mime_type"), std::optional<std::string>("audio/QOR-Bank"));
    // The earlier samples were never rewritten: all but the old end record is where it was.
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 16, after.begin()));
}

TEST(AddToBank, AnEmptyBankCountsFromNoneAndAnUntouchedOneStaysTheSame) {
    TempDir dir;
    const std::vector<std::string> sounds = Sounds(dir / "sounds");
    const fs::path bank = dir / "kit.qorbank";
    // A new name asks nothing; closed at once, the window leaves an empty bank.
    Session session = ChooseAndDrop(dir.path(), "kit", "", {}, "");
    EXPECT_TRUE(session.asked.question.empty());
    ASSERT_EQ(ReadBytes(bank).size(), 42u);
    session = ChooseAndDrop(dir.path(), "kit", "Add to it", {sounds[0]}, "File In Bank :   1");
    EXPECT_EQ(session.statusAfterSave, "File In Bank :   0");
    EXPECT_EQ(session.statusAfterDrop, "File In Bank :   1");
    QorbankBuild(dir / "one", {sounds[0]});
    EXPECT_EQ(ReadBytes(bank), ReadBytes(dir / "one"));

    // Opened for adding and closed with nothing added: the same bytes.
    const Bytes held = ReadBytes(bank);
    session = ChooseAndDrop(dir.path(), "kit", "Add to it", {}, "");
    EXPECT_EQ(session.statusAfterSave, "File In Bank :   1");
    EXPECT_EQ(ReadBytes(bank), held);
}

TEST(AddToBank, ReplaceEmptiesTheBankAndCancelLeavesItAndAsksAgain) {
    TempDir dir;
    const std::vector<std::string> sounds = Sounds(dir / "sounds");
    const fs::path bank = dir / "kit.qorbank";
    QorbankBuild(bank, {sounds[0], sounds[1], sounds[2]});
    const Bytes before = ReadBytes(bank);

    Session session = ChooseAndDrop(dir.path(), "kit", "Cancel", {}, "");
    EXPECT_EQ(session.asked.buttons, kBankButtons);
    EXPECT_FALSE(session.asked.saved);
    EXPECT_FALSE(session.bankOpen);
    EXPECT_TRUE(session.dialogStillShowing);
    EXPECT_EQ(session.statusAfterSave, "Please Set a File!");
    EXPECT_EQ(ReadBytes(bank), before);

    session = ChooseAndDrop(dir.path(), "kit", "Replace", {sounds[3]}, "File In Bank :   1");
    EXPECT_TRUE(session.asked.saved);
    EXPECT_EQ(session.statusAfterSave, "Drag and Drop files here!");
    EXPECT_EQ(session.statusAfterDrop, "File In Bank :   1");
    QorbankBuild(dir / "replaced", {sounds[3]});
    EXPECT_EQ(ReadBytes(bank), ReadBytes(dir / "replaced"));
}

// A bank of three samples, spoilt in the ways a bank is found damaged.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* said; // part of the reason the question gives
};

class DamagedBank : public testing::TestWithParam<Damage> {};

TEST_P(DamagedBank, OffersOnlyReplaceOrCancelAndSaysWhy) {
    TempDir dir;
    const std::vector<std::string> sounds = Sounds(dir / "sounds");
    const fs::path bank = dir / "kit.qorbank";
    QorbankBuild(bank, {sounds[0], sounds[1], sounds[2]});
    Bytes bytes = ReadBytes(bank);
    GetParam().spoil(bytes);
    testing_support::WriteBytes(bank, bytes);

    Session session = ChooseAndDrop(dir.path(), "kit", "Cancel", {}, "");
    EXPECT_EQ(session.asked.buttons, kDamagedButtons);
    EXPECT_NE(session.asked.question.find(GetParam().said), std::string::npos)
        << session.asked.question;
    EXPECT_FALSE(session.bankOpen);
    EXPECT_TRUE(session.dialogStillShowing);
    EXPECT_EQ(ReadBytes(bank), bytes);

    session = ChooseAndDrop(dir.path(), "kit", "Replace", {sounds[3]}, "File In Bank :   1");
    EXPECT_EQ(session.statusAfterDrop, "File In Bank :   1");
    QorbankBuild(dir / "replaced", {sounds[3]});
    EXPECT_EQ(ReadBytes(bank), ReadBytes(dir / "replaced"));
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, DamagedBank,
    testing::Values(
        Damage{"CutShort", [](Bytes& b) { b.resize(b.size() - 100); }, "incomplete, no end record"},
        Damage{"NoEndRecord", [](Bytes& b) { b.resize(b.size() - 16); },
               "incomplete, no end record"},
        // The second sample's begin record (just past the first sample) gets a tag no bank has.
        Damage{"WrongTag",
               [](Bytes& b) {
                   const std::int64_t nameLength = testing_support::Int64At(b, 26 + 16 + 8);
                   const std::size_t data = 26 + 16 + 16 + std::size_t(nameLength);
                   const std::size_t second =
                       data + 16 + std::size_t(testing_support::Int64At(b, data + 8)) + 16;
                   b[second] = 0x77;
               },
               "damaged: at offset"},
        Damage{"BytesAfterTheEnd", [](Bytes& b) { b.push_back(0); }, "after the end record"}),
    [](const auto& param) { return std::string(param.param.name); });

// What Enter does to each kind of file the name chosen may be: the safe answer, never Replace.
struct Existing {
    const char* name;
    std::function<void(const fs::path& bank, const std::vector<std::string>& sounds)> make;
    bool lockIt; // held by a live writer (this test, on a descriptor of its own)
    std::vector<std::string> buttons;
    std::vector<std::string> mnemonics;
    std::string defaultButton;
    bool opensForAdding; // Enter's answer opens the bank and counts its three samples
};

class EnterAtTheQuestion : public testing::TestWithParam<Existing> {};

TEST_P(EnterAtTheQuestion, ChoosesTheSafeAnswer) {
    const Existing& c = GetParam();
    TempDir dir;
    const std::vector<std::string> sounds = Sounds(dir / "sounds");
    const fs::path bank = dir / "kit.qorbank";
    c.make(bank, sounds);
    const Bytes before = ReadBytes(bank);
    int held = -1;
    if (c.lockIt) {
        held = ::open(bank.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(lock_for_writing(held), B_OK);
    }
    const Session session =
        ChooseAndDrop(dir.path(), "kit", display::readback::kPressEnter, {}, "");
    if (held >= 0) {
        ::close(held);
    }
    EXPECT_EQ(session.asked.buttons, c.buttons);
    EXPECT_EQ(session.asked.mnemonics, c.mnemonics);
    EXPECT_EQ(session.asked.defaultButton, c.defaultButton);
    EXPECT_EQ(session.bankOpen, c.opensForAdding);
    EXPECT_EQ(session.dialogStillShowing, !c.opensForAdding);
    EXPECT_EQ(session.statusAfterSave,
              c.opensForAdding ? "File In Bank :   3" : "Please Set a File!");
    EXPECT_EQ(ReadBytes(bank), before) << "Enter emptied nothing";
    if (c.lockIt) {
        // The question names the writer, this test's own process.
        std::ifstream comm("/proc/self/comm");
        std::string self;
        std::getline(comm, self);
        EXPECT_NE(session.asked.question.find("is open for writing in another program (" + self +
                                              ", process " + std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << session.asked.question;
    }
}

void BankOfThree(const fs::path& bank, const std::vector<std::string>& sounds) {
    QorbankBuild(bank, {sounds[0], sounds[1], sounds[2]});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EnterAtTheQuestion,
    testing::Values(
        Existing{"Complete",
                 BankOfThree,
                 false,
                 kBankButtons,
                 {"Alt+R", "Alt+A", "Alt+C"},
                 "Add to it",
                 true},
        Existing{"Damaged",
                 [](const fs::path& bank, const std::vector<std::string>& sounds) {
                     BankOfThree(bank, sounds);
                     fs::resize_file(bank, fs::file_size(bank) - 16);
                 },
                 false,
                 kDamagedButtons,
                 {"Alt+R", "Alt+C"},
                 "Cancel",
                 false},
        Existing{"HeldByALiveWriter", BankOfThree, true, {"Cancel"}, {"Alt+C"}, "Cancel", false},
        Existing{"NotABank",
                 [](const fs::path& bank, const std::vector<std::string>&) {
                     testing_support::WriteText(bank, "notes, not a bank");
                 },
                 false,
                 {"Yes", "No"},
                 {"Alt+Y", "Alt+N"},
                 "No",
                 false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AddToBank, AFileThatIsNoBankGetsTheDialogsOwnQuestion) {
    TempDir dir;
    testing_support::WriteText(dir / "kit.qorbank", "notes, not a bank");
    Session session = ChooseAndDrop(dir.path(), "kit", "No", {}, "");
    EXPECT_EQ(session.asked.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_FALSE(session.bankOpen);
    EXPECT_EQ(ReadBytes(dir / "kit.qorbank"),
              Bytes(std::begin("notes, not a bank"), std::end("notes, not a bank") - 1));

    session = ChooseAndDrop(dir.path(), "kit", "Yes", {}, "");
    EXPECT_TRUE(session.bankOpen);
    EXPECT_EQ(session.statusAfterSave, "Drag and Drop files here!");
    EXPECT_EQ(ReadBytes(dir / "kit.qorbank").size(), 42u);
}

// The answer "Add to it" for a bank that was spoilt after the question, or a name that holds no
// bank: refused with the reason, nothing changed, and the dialog asks again.
TEST(AddToBank, AnAnswerToAddToWhatIsNoLongerABankIsRefused) {
    TempDir dir;
    // A header and the beginning of a sample: a bank cut short.
    Bytes cut;
    testing_support::AppendInt64(cut, 800);
    testing_support::AppendInt64(cut, 10);
    testing_support::AppendText(cut, std::string("QORBANK01") + '\0');
    testing_support::AppendInt64(cut, 400);
    testing_support::AppendInt64(cut, 0);
    testing_support::WriteBytes(dir / "cut", cut);
    testing_support::WriteText(dir / "text", "not a bank");
    for (const char* name : {"cut", "text"}) {
        const Bytes before = ReadBytes(dir / name);
        testing_support::CaptureFd err(2);
        bool open = true;
        bool asksAgain = false;
        RunApp([&](TheApp& app) {
            ASSERT_TRUE(WaitFor([] { return SaveDialogShowing(); }));
            // As after the user's answer: the dialog is down until the window shows it again.
            WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
            ASSERT_TRUE(WaitFor([] { return !SaveDialogShowing(); }));
            BMessage answer = SaveAnswer(dir.path().string(), name);
            answer.AddString("answer", "Add to it");
            be_app_messenger.SendMessage(&answer);
            asksAgain = WaitFor([] { return SaveDialogShowing(); });
            open = BankOpen(app);
            CloseWindow(app);
        });
        const std::string said = err.Stop();
        EXPECT_FALSE(open) << name;
        EXPECT_TRUE(asksAgain) << name;
        EXPECT_NE(said.find(std::string("kadrimo: cannot add to ") + (dir / name).string()),
                  std::string::npos)
            << said;
        EXPECT_EQ(ReadBytes(dir / name), before) << name;
    }
}

} // namespace
