// SPDX-License-Identifier: GPL-3.0-or-later
// The window's list of samples: a bank opened by path lists its samples from its records,
// drops add rows as each file goes in, the rows are there for a screen reader, and a bank that
// cannot be opened is refused in a message before the save dialog comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <WriterLock.h>

#include "AppHarness.h"
#include "AudioFixtures.h"
#include "BankParse.h"
#include "SampleList.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
using display::readback::Accessible;
using display::readback::View;
using testing_support::AppendInt64;
using testing_support::AppendText;
using testing_support::ReadBytes;
using testing_support::TempDir;
namespace fs = std::filesystem;

// One sample to write with BankOf; its sound is generated, so only a name and a length are needed.
struct Named {
    std::string name;
    // At four bytes a frame, the size the tests expect of 16-bit stereo: 44100 frames are one
    // second and 176400 bytes.
    std::int64_t frames;
};

// A complete bank of the given samples, written record by record; the sound is silence.
std::vector<std::uint8_t> BankOf(const std::vector<Named>& samples) {
    std::vector<std::uint8_t> bytes;
    // Each record opens with two 64-bit integers, a number that tells its kind and the count of
    // payload bytes that follow. Here the payload is the ten characters below, the closing zero
    // among them, so the count must change with them.
    AppendInt64(bytes, 800);
    AppendInt64(bytes, 10);
    bytes.insert(bytes.end(), {'Q', 'O', 'R', 'B', 'A', 'N', 'K', '0', '1', '\0'});
    for (const Named& sample : samples) {
        // Records 400 and 401 have no payload and bracket one sample; its name (802) and its sound
        // (804) come between them.
        AppendInt64(bytes, 400);
        AppendInt64(bytes, 0);
        AppendInt64(bytes, 802);
        AppendInt64(bytes, std::int64_t(sample.name.size()));
        AppendText(bytes, sample.name);
        AppendInt64(bytes, 804);
        AppendInt64(bytes, sample.frames * 4);
        // The new bytes are the zeros of the silence. Their number must equal the length just
        // written, or whatever reads the bank would look for the next record in the wrong place.
        bytes.resize(bytes.size() + std::size_t(sample.frames) * 4, 0);
        AppendInt64(bytes, 401);
        AppendInt64(bytes, 0);
    }
    // The closing record, also without payload, comes once after the last sample. With no samples
    // at all the bank is just the header and this.
    AppendInt64(bytes, 402);
    AppendInt64(bytes, 0);
    return bytes;
}

// Order and lengths are tied to kThreeRows below: 44100 frames make 176400 bytes, or 172.3 KiB,
// and 100 frames make 2.27 ms, shown as 0:00.002, and 400 B.
const std::vector<Named> kThree = {{"kick.wav", 44100}, {"snare.wav", 22050}, {"hat.wav", 100}};
// Position, name, duration and size, as the list shows them for kThree.
const std::vector<display::Row> kThreeRows = {{"1", "kick.wav", "0:01.000", "172.3 KiB"},
                                              {"2", "snare.wav", "0:00.500", "86.1 KiB"},
                                              {"3", "hat.wav", "0:00.002", "400 B"}};

// The result points into the window passed in, so that window must outlive it and must not be
// assigned anew while the rows are in use.
const View* SampleRows(const display::readback::TopLevel& window) {
    return FindView(window.views, "samples");
}

bool ShowsRows(const std::string& title, std::size_t count) {
    // The window is looked up afresh on each call, so this can be polled with WaitFor. A window or
    // a list that is not there yet counts as "not yet" and not as a failure.
    const auto window = display::readback::FindWindow(title);
    const View* list = window ? SampleRows(*window) : nullptr;
    return list != nullptr && list->rows.size() == count;
}

// Every accessible object below node, depth first, with its role and name.
void Flatten(const Accessible& node, std::vector<const Accessible*>& out) {
    // These are pointers into the tree, not copies: the root must stay alive and unchanged for as
    // long as out is used.
    out.push_back(&node);
    for (const Accessible& child : node.children) {
        Flatten(child, out);
    }
}

// The values sit on both sides of each rounding and unit limit. 22 frames are 0.499 ms and round
// down; 44099 frames are 999.98 ms and must carry into the seconds, not show as 0:00.1000. Minutes
// run on past 60, with no hours field.
TEST(SampleListText, DurationsAndSizesAsPeopleReadThem) {
    const struct {
        std::uint64_t frames;
        const char* text;
    } durations[] = {
        {0, "0:00.000"},          {22, "0:00.000"},
        {23, "0:00.001"}, // 0.52 ms rounds up
        {44099, "0:01.000"},      {44100 * 59 + 44056, "0:59.999"},
        {44100 * 60, "1:00.000"}, {44100 * 60 * 125, "125:00.000"},
    };
    for (const auto& c : durations) {
        EXPECT_EQ(SampleList::Duration(c.frames), c.text) << c.frames << " frames";
    }
    // Below 1024 the count is exact and has no decimal; from there on each unit is 1024 of the one
    // before. 3 << 19 is one and a half times 1 << 20, hence 1.5 MiB.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {176400, "172.3 KiB"},
        {std::uint64_t(3) << 19, "1.5 MiB"},
        {std::uint64_t(5) << 30, "5.0 GiB"},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(SampleList::Size(c.bytes), c.text) << c.bytes << " bytes";
    }
}

TEST(SampleList, ABankOpenedByPathListsItsSamplesAndDropsAddRows) {
    TempDir dir;
    const fs::path bank = dir / "drums.qorbank";
    testing_support::WriteBytes(bank, BankOf(kThree));
    std::vector<std::string> dropped;
    // The order of the names is the order of the drop, and the rows and the bank are expected to
    // keep it. 4410 stereo frames of 16 bits are 0.1 s and 17640 bytes, or 17.2 KiB.
    for (const char* name : {"clap.wav", "tom.wav"}) {
        audio_fixtures::WriteWav(dir / name, {}, audio_fixtures::SignalBytes16(4410, 2, 44100));
        dropped.push_back((dir / name).string());
    }
    // An ASSERT that fails inside the callback leaves only the callback; the checks after RunApp
    // still run.
    RunApp({bank.string()}, [&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShowsRows("drums.qorbank", 3); }))
            << "opened without the save dialog, titled by the bank's name";
        EXPECT_FALSE(SaveDialogShowing());
        auto window = display::readback::FindWindow("drums.qorbank");
        EXPECT_EQ(SampleRows(*window)->rows, kThreeRows);
        EXPECT_EQ(SampleRows(*window)->columns,
                  (std::vector<std::string>{"#", "Name", "Duration", "Size"}));
        EXPECT_EQ(StatusText(*window), "File In Bank :   3");

        ASSERT_TRUE(display::readback::DropFiles("drums.qorbank", dropped));
        ASSERT_TRUE(WaitFor([] { return ShowsRows("drums.qorbank", 5); }));
        // The window found earlier still describes three rows, so it is fetched again before the
        // new ones are read.
        window = display::readback::FindWindow("drums.qorbank");
        EXPECT_EQ(StatusText(*window), "File In Bank :   5");
        const auto& rows = SampleRows(*window)->rows;
        EXPECT_EQ(rows[3], (display::Row{"4", "clap.wav", "0:00.100", "17.2 KiB"}));
        EXPECT_EQ(rows[4], (display::Row{"5", "tom.wav", "0:00.100", "17.2 KiB"}));

        // The selected row is the window's to use (to play it, for one).
        ASSERT_TRUE(display::readback::SelectRow("drums.qorbank", "samples", 3));
        std::string selected;
        ASSERT_TRUE(WaitFor([&] {
            // The list belongs to the window, so the selection is read under its lock, and the
            // name is copied out because the pointer is not to be used once the lock is gone. No
            // selection reads as an empty name, and the wait goes on.
            WithWindowLocked(app, [&](MainWindow& w) {
                const ListedSample* sample = w.Samples().Selected();
                selected = sample != nullptr ? sample->name : "";
            });
            return selected == "clap.wav";
        })) << selected;
        CloseWindow(app);
    });
    // Read only after the window was closed, since the bank is expected to have its end record by
    // then.
    const auto parsed = ParseBank(ReadBytes(bank));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->complete);
    ASSERT_EQ(parsed->samples.size(), 5u) << "added after the three it held";
    EXPECT_EQ(parsed->samples[0].name, "kick.wav");
    EXPECT_EQ(parsed->samples[4].name, "tom.wav");
}

TEST(SampleList, TheListedSampleLocatesItsSoundInTheBank) {
    TempDir dir;
    const fs::path bank = dir / "kit.qorbank";
    // Three frames give 12 bytes of sound. They start at byte 75: 26 for the header, 16 for record
    // 400, 17 for the name record with its one letter, and 16 for the sound's number and length.
    testing_support::WriteBytes(bank, BankOf({{"a", 3}}));
    const auto sound = audio_fixtures::SignalBytes16(441, 2, 44100);
    audio_fixtures::WriteWav(dir / "b.wav", {}, sound);
    RunApp({bank.string()}, [&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShowsRows("kit.qorbank", 1); }));
        ASSERT_TRUE(display::readback::DropFiles("kit.qorbank", {(dir / "b.wav").string()}));
        ASSERT_TRUE(WaitFor([] { return ShowsRows("kit.qorbank", 2); }));
        std::vector<ListedSample> listed;
        WithWindowLocked(app, [&](MainWindow& w) {
            for (int32 i = 0; i < w.Samples().Count(); ++i) {
                // Copied whole, because the entries are compared with the file after the window
                // has been closed.
                listed.push_back(*w.Samples().At(i));
            }
        });
        CloseWindow(app);
        const auto bytes = ReadBytes(bank);
        ASSERT_EQ(listed.size(), 2u);
        // Read from the records of the bank opened, and from what the drop wrote.
        EXPECT_EQ(listed[0].soundBytes, 12u);
        // The sound is all zeros, so comparing it would prove little about the offset. The length
        // field in the eight bytes just before it does: it holds 12 only if the offset is exact.
        EXPECT_EQ(testing_support::Int64At(bytes, std::size_t(listed[0].soundOffset) - 8), 12);
        // This has to stop the test on a mismatch, as the comparison below reads sound.size()
        // bytes from the offset.
        ASSERT_EQ(listed[1].soundBytes, sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(),
                               bytes.begin() + std::ptrdiff_t(listed[1].soundOffset)));
    });
}

TEST(SampleList, TheListAndItsRowsAreThereForAScreenReader) {
    TempDir dir;
    const fs::path bank = dir / "drums.qorbank";
    testing_support::WriteBytes(bank, BankOf(kThree));
    RunApp({bank.string()}, [&](TheApp& app) {
        ASSERT_TRUE(WaitFor([] { return ShowsRows("drums.qorbank", 3); }));
        // The view lays its rows out for a screen reader a moment after they come, as it does
        // for drawing them.
        std::vector<std::string> missing;
        // Kept outside the wait so that the tree of the last try can be searched again for the
        // status line.
        std::optional<Accessible> tree;
        const bool read = WaitFor([&] {
            tree = display::readback::AccessibleTree("drums.qorbank");
            if (!tree) {
                return false;
            }
            std::vector<const Accessible*> all;
            Flatten(*tree, all);
            const auto list = std::find_if(all.begin(), all.end(), [](const Accessible* a) {
                return a->name == "Samples" && a->role == "tree";
            });
            // Filled again on every try, so a failure names what the last tree lacked and not what
            // earlier ones did.
            missing.assign({"kick.wav", "snare.wav", "hat.wav", "0:00.500", "400 B"});
            if (list != all.end()) {
                std::vector<const Accessible*> inList;
                // Only objects below the list are searched: the same text elsewhere in the window
                // does not count as a cell.
                Flatten(**list, inList);
                std::erase_if(missing, [&](const std::string& cell) {
                    return std::any_of(inList.begin(), inList.end(),
                                       [&](const Accessible* a) { return a->name == cell; });
                });
            }
            return list != all.end() && missing.empty();
        });
        EXPECT_TRUE(read) << "the list named Samples, with its cells; missing: "
                          << testing::PrintToString(missing);
        ASSERT_TRUE(tree.has_value());
        std::vector<const Accessible*> all;
        // The pointers gathered in the wait are gone with its lambda, so the last tree is
        // flattened again, this time whole, as the status line lies outside the list.
        Flatten(*tree, all);
        const auto named = [&](const std::string& name, const std::string& role) {
            return std::any_of(all.begin(), all.end(), [&](const Accessible* a) {
                return a->name == name && a->role == role;
            });
        };
        EXPECT_TRUE(named("File In Bank :   3", "static text")) << "the status line reads its text";
        EXPECT_TRUE(named("Status", "border")) << "the status line's box has its name";
        CloseWindow(app);
    });
}

// A bank that cannot be opened: the reason in a message, then the save dialog, the file as it
// was.
TEST(SampleList, ABankThatCannotBeOpenedIsRefusedInAMessageThenTheDialogFollows) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes; // empty: no file at all
        bool held;                       // another program writes it
        const char* reason;              // part of the message
    } cases[] = {
        {"not a bank", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, false, "not a complete bank"},
        {"cut short",
         [] {
             auto b = BankOf(kThree);
             // The last 40 bytes are records 402 and 401, 16 each, and 8 of hat.wav's sound: its
             // record still states 400 bytes, but 392 are left.
             b.resize(b.size() - 40);
             return b;
         }(),
         false, "not a complete bank"},
        {"held by a writer", BankOf(kThree), true, "is open for writing in another program"},
        {"missing", {}, false, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path bank = dir / "kit.qorbank";
        // Empty bytes stand for "missing", so this table cannot describe a file that exists with
        // no content.
        if (!c.bytes.empty()) {
            testing_support::WriteBytes(bank, c.bytes);
        }
        int holder = -1;
        if (c.held) {
            // The descriptor stays open until the application has ended, because closing it would
            // give up the lock that this case is about.
            holder = ::open(bank.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(lock_for_writing(holder), B_OK);
        }
        RunApp({bank.string()}, [&](TheApp& app) {
            std::optional<display::readback::TopLevel> alert;
            ASSERT_TRUE(WaitFor([&] {
                for (auto& top : display::readback::Snapshot()) {
                    if (top.kind == display::readback::TopLevel::Kind::Alert && top.visible) {
                        // Copied, as the snapshot lives only as long as the loop over it.
                        alert = top;
                    }
                }
                return alert.has_value();
            }));
            EXPECT_NE(alert->text.find(c.reason), std::string::npos) << alert->text;
            // Checked while the message is still up; after it is dismissed the dialog is expected,
            // so these steps cannot change places.
            EXPECT_FALSE(SaveDialogShowing()) << "the message first";
            EXPECT_TRUE(display::readback::DismissAlert().has_value());
            EXPECT_TRUE(WaitFor(SaveDialogShowing)) << "then the save dialog";
            EXPECT_FALSE(BankOpen(app));
            CloseWindow(app);
        });
        if (holder >= 0) {
            ::close(holder);
        }
        // Checked after the application has ended, so that anything written while closing would
        // show as well.
        if (c.bytes.empty()) {
            EXPECT_FALSE(fs::exists(bank)) << "nothing is created";
        } else {
            EXPECT_EQ(ReadBytes(bank), c.bytes) << "the file is left as it was";
        }
    }
}

} // namespace
