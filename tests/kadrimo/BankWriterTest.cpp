// SPDX-License-Identifier: GPL-3.0-or-later
// The bank file writer: records byte for byte, creating, replacing and completing banks, and
// what happens when the file system refuses.
#include <cstring>
#include <gtest/gtest.h>

#include <AppDefs.h>

#include "AppHarness.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using testing_support::AppendInt64;
using testing_support::AppendText;
using testing_support::ReadBytes;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

// Builds the expected bytes of a bank record by record and compares them with the file the running
// application wrote. The small builders are chained with +; kEmptyBank, the shortest complete
// bank, is 26 bytes of header and 16 of end record. Tests open a bank through CreateBank or
// InitFile and call the window's writers under its lock. Most read the file after RunApp returns,
// because the end record is added only when the bank is closed. The refusal tests also capture
// standard error and look at the panel, title and status line.
Bytes Header() {
    Bytes bytes;
    AppendInt64(bytes, 800);
    AppendInt64(bytes, 10);
    // The explicit length 9 keeps the literal's zero out of the string; it is pushed separately,
    // which makes up the payload length of 10.
    AppendText(bytes, std::string("QORBANK01", 9));
    bytes.push_back(0);
    return bytes;
}

Bytes Fixed(int64_t tag, int64_t value) {
    Bytes bytes;
    AppendInt64(bytes, tag);
    AppendInt64(bytes, value);
    return bytes;
}

// The left side is taken by value, so a chain such as Header() + Fixed(402, 0) grows a copy and
// leaves named operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEmptyBank = Header() + Fixed(402, 0);

using testing_support::FileSizeLimit;

TEST(BankFile, EmptyBankIs42BytesWithItsType) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "empty"));
        CloseWindow(app);
    });
    EXPECT_EQ(ReadBytes(dir / "empty"), kEmptyBank);
    EXPECT_EQ(testing_support::ReadXattr(dir / "empty", "user.mime_type"), "audio/QOR-Bank");
}

TEST(BankFile, WorkedExampleRecordByRecord) {
    TempDir dir;
    // These 400 bytes are only a payload length; that the tag of the sample's begin record is also
    // 400 has no bearing on it.
    const Bytes frames(400, 0x5a);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "example"));
        WithWindowLocked(app, [&](MainWindow& window) {
            EXPECT_EQ(window.WriteFixed(SAMPLE_BEGIN, 0), B_OK);
            EXPECT_EQ(window.WriteVar(SAMPLE_NAME, "kick", 4), B_OK);
            EXPECT_EQ(window.WriteVar(SAMPLE_DATA, frames.data(), 400), B_OK);
            EXPECT_EQ(window.WriteFixed(SAMPLE_END, 0), B_OK);
        });
        CloseWindow(app);
    });
    Bytes name;
    AppendInt64(name, 802);
    AppendInt64(name, 4);
    AppendText(name, "kick");
    Bytes data;
    AppendInt64(data, 804);
    AppendInt64(data, 400);
    const Bytes expected =
        Header() + Fixed(400, 0) + name + data + frames + Fixed(401, 0) + Fixed(402, 0);
    const Bytes bank = ReadBytes(dir / "example");
    // Header 26, begin 16, name 16 + 4, data 16 + 400, sample end 16 and bank end 16 add up to
    // 510. The sample's end record therefore starts at 26 + 16 + 20 + 416 = 478 and the bank's at
    // 494.
    ASSERT_EQ(bank.size(), 510u);
    EXPECT_EQ(bank, expected);
    EXPECT_EQ(testing_support::Int64At(bank, 478), 401);
    EXPECT_EQ(testing_support::Int64At(bank, 494), 402);
}

TEST(BankFile, ZeroLengthRecordIsSixteenBytes) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "zero"));
        WithWindowLocked(app, [&](MainWindow& window) {
            // The buffer holds a byte although the length passed is 0, so a writer that ignored
            // the length would leave an x in the file.
            const char payload[1] = {'x'};
            EXPECT_EQ(window.WriteVar(SAMPLE_NAME, payload, 0), B_OK);
            // The position is counted from the start of the file: 26 bytes of header, then a tag
            // and a length of 8 bytes each with nothing after them.
            EXPECT_EQ(file->Position(), 26 + 16);
        });
        CloseWindow(app);
    });
    Bytes record;
    AppendInt64(record, 802);
    AppendInt64(record, 0);
    EXPECT_EQ(ReadBytes(dir / "zero"), Header() + record + Fixed(402, 0));
}

TEST(BankFile, InitFileCreatesTitlesAndReplacesALongerFile) {
    TempDir dir;
    // Far longer than the new bank, so that overwriting without truncating would leave 0xee bytes
    // behind the header.
    testing_support::WriteBytes(dir / "drums", Bytes(5000, 0xee));
    RunApp([&](TheApp& app) {
        auto before = ShownWindow();
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "drums"));
        auto window = ShownWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->title, "drums");
        EXPECT_TRUE(
            WaitFor([] { return StatusText(*ShownWindow()) == "Drag and Drop files here!"; }));
        // The bank is still open here, so the file holds the header alone. This also shows that
        // the header has reached the disk before the bank is closed; the end record appears only
        // in the comparison after RunApp.
        EXPECT_EQ(ReadBytes(dir / "drums"), Header()) << "no byte of the older file remains";
        CloseWindow(app);
    });
    EXPECT_EQ(ReadBytes(dir / "drums"), kEmptyBank);
}

TEST(BankFile, EndRecordIsWrittenOnceHoweverOftenAsked) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "twice"));
        WithWindowLocked(app, [&](MainWindow& window) {
            // Called directly under the lock, so both calls are over before any other message can
            // close the window. A second end record would make the file 58 bytes long instead of
            // 42.
            EXPECT_TRUE(window.QuitRequested());
            EXPECT_TRUE(window.QuitRequested());
            EXPECT_EQ(file, nullptr);
        });
        // The application's quitting asks the window once more.
    });
    EXPECT_EQ(ReadBytes(dir / "twice"), kEmptyBank);
}

TEST(BankFile, SecondSaveAnswerCompletesTheFirstBank) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "first"));
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "second"));
        // Read while the application is still running: CreateBank returns once the second title is
        // shown, and by then the first bank must already have its end record.
        EXPECT_EQ(ReadBytes(dir / "first"), kEmptyBank);
        EXPECT_EQ(testing_support::ReadXattr(dir / "first", "user.mime_type"), "audio/QOR-Bank");
        CloseWindow(app);
    });
    EXPECT_EQ(ReadBytes(dir / "second"), kEmptyBank);
}

TEST(BankFile, ClosingWithoutABankWritesNothingAndQuits) {
    TempDir dir;
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
        CloseWindow(app);
    });
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---- Refusals: no bank is reported open, and the user hears why ---------------------------

struct Refusal {
    // Becomes the test's name once the generator below has replaced its spaces.
    const char* label;
    std::function<std::string(const TempDir&)> folder; // prepares and returns the folder
    // Null sends an answer without a name field, which is a different case from an empty name.
    const char* name;
    // Looked up as a part of the captured text, so the row need not give the temporary folder's
    // path.
    const char* reason; // in the error line
};

class RefusedBank : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedBank, NothingOpensAndThePanelComesBack) {
    const Refusal& c = GetParam();
    TempDir dir;
    const std::string folder = c.folder(dir);
    // Descriptor 2 is standard error. It is captured before the application starts and read after
    // it has ended, so the whole run's messages are searched.
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
        // The panel shown at start-up is dismissed first, so that showing it again is seen.
        WithWindowLocked(app, [](MainWindow& window) { window.filePanel->Hide(); });
        ASSERT_TRUE(WaitFor([] { return !SaveDialogShowing(); }));
        BMessage answer = SaveAnswer(folder, c.name);
        be_app_messenger.SendMessage(&answer);
        EXPECT_TRUE(WaitFor(SaveDialogShowing)) << "the save panel is shown again";
        EXPECT_FALSE(BankOpen(app));
        auto window = ShownWindow();
        ASSERT_TRUE(window);
        // The title and status line must still be those of start-up, as if no answer had come.
        EXPECT_EQ(window->title, "Kadrimo v0.1");
        EXPECT_EQ(StatusText(*window), "Please Set a File!");
        CloseWindow(app);
    });
    const std::string said = err.Stop();
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    std::error_code ignored;
    // Only a name that stands for one entry directly inside the folder is looked up on disk; null,
    // "", ".", ".." and names with a slash are left out.
    if (c.name != nullptr && std::strchr(c.name, '/') == nullptr && *c.name != '\0' &&
        std::string(c.name) != "." && std::string(c.name) != "..") {
        // A regular file is asked for, not mere existence, because the folder named taken is meant
        // to remain. The error_code overload keeps the missing folder's row from throwing.
        EXPECT_FALSE(
            std::filesystem::is_regular_file(std::filesystem::path(folder) / c.name, ignored));
    }
}

std::string Plain(const TempDir& dir) {
    return dir.path().string();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedBank,
    testing::Values(Refusal{"missing folder",
                            [](const TempDir& d) { return (d / "gone").string(); }, "kit",
                            "gone/kit: No such file or directory"},
                    Refusal{"name too long", Plain,
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
                            "File name too long"},
                    Refusal{"a folder of that name",
                            [](const TempDir& d) {
                                std::filesystem::create_directory(d / "taken");
                                return d.path().string();
                            },
                            "taken", "Is a directory"},
                    Refusal{"no name", Plain, nullptr, "the name must be one file name"},
                    Refusal{"empty name", Plain, "", "the name must be one file name"},
                    Refusal{"dot", Plain, ".", "the name must be one file name"},
                    Refusal{"dot dot", Plain, "..", "the name must be one file name"},
                    Refusal{"slash", Plain, "../outside", "the name must be one file name"}),
    [](const testing::TestParamInfo<Refusal>& row) {
        std::string name = row.param.label;
        for (char& ch : name) {
            // GoogleTest allows only letters, digits and underscores here, so "name too long"
            // becomes name_too_long. The cast is needed because isalnum is undefined for negative
            // char values.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(BankFile, NoPermissionIsRefused) {
    if (testing_support::RunningAsRoot()) { // root writes into any folder
        const testing_support::Rerun rerun = testing_support::RerunAsNobody();
        EXPECT_TRUE(rerun.Passed()) << "as the user nobody:\n" << rerun.output;
        return;
    }
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    // Read and execute without write let the folder be entered and searched, but no file can be
    // created in it.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        BMessage answer = SaveAnswer((dir / "locked").string(), "kit");
        be_app_messenger.SendMessage(&answer);
        EXPECT_TRUE(WaitFor([] { return SaveDialogShowing(); }));
        EXPECT_FALSE(BankOpen(app));
        CloseWindow(app);
    });
    EXPECT_NE(err.Stop().find("Permission denied"), std::string::npos);
}

TEST(BankFile, HeaderThatCannotBeWrittenOpensNoBank) {
    TempDir dir;
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShownWindow().has_value(); }));
        {
            // Room for the header's tag and length but not its payload; the process must
            // survive going past the limit.
            FileSizeLimit limit(20);
            WithWindowLocked(app, [&](MainWindow& window) {
                entry_ref folder;
                get_ref_for_path(dir.path().c_str(), &folder);
                // Called directly instead of through a posted message, so the header is written
                // while the limit is in force. The limit of 20 leaves room for 4 of the payload's
                // 10 bytes.
                window.InitFile(folder, "small");
                EXPECT_EQ(file, nullptr);
            });
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "small")) << "a bank without header is removed";
        EXPECT_EQ(ShownWindow()->title, "Kadrimo v0.1");
        CloseWindow(app);
    });
    EXPECT_NE(err.Stop().find("small: File too large"), std::string::npos);
}

TEST(BankFile, EndRecordThatCannotBeWrittenIsReported) {
    TempDir dir;
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.path().string(), "full"));
        // Exactly the header's size, so the first byte of the end record is already past the
        // limit.
        FileSizeLimit limit(26);
        WithWindowLocked(app, [&](MainWindow& window) { window.QuitRequested(); });
    });
    EXPECT_NE(err.Stop().find("cannot write the end of the bank: File too large"),
              std::string::npos);
    // The limit's scope ends with the scenario, before RunApp asks the application to quit. A file
    // of just the header shows that this later request did not write the end record after all.
    EXPECT_EQ(ReadBytes(dir / "full"), Header());
}

} // namespace
