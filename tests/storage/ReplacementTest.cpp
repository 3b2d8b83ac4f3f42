// SPDX-License-Identifier: GPL-3.0-or-later
// A replacement leaves the target as it was until it commits, then puts the new file in its
// place with the old permissions; abandoned, by a call, by going out of scope or from another
// thread, it leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "Entry.h"
#include "File.h"
#include "Path.h"
#include "Replacement.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempDir;

// Directory order is unspecified, so the names are sorted and two listings can be compared with
// ==. Hidden names are listed as well, and because a partial file's name begins with a dot, one
// left behind shows up here.
std::vector<std::string> Leaves(const fs::path& folder) {
    std::vector<std::string> leaves;
    for (const auto& entry : fs::directory_iterator(folder)) {
        leaves.push_back(entry.path().filename().string());
    }
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

std::string Text(const fs::path& path) {
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Writes text into the partial file through the storage kit, as a writer would.
void Fill(const BReplacement& replacement, const std::string& text) {
    // A failed ASSERT in this helper returns from Fill only, not from the test that called it. The
    // BFile closes when Fill returns, which ends its writer lock before the caller commits or
    // abandons. For a replacement that holds its partial file itself, this locking open would be
    // refused, so the tests that do so open the file without the lock flag.
    entry_ref partial;
    ASSERT_EQ(replacement.GetPartialRef(&partial), B_OK);
    BFile file(&partial, B_READ_WRITE | B_LOCK_FOR_WRITING);
    ASSERT_EQ(file.InitCheck(), B_OK);
    ASSERT_EQ(file.Write(text.data(), text.size()), ssize_t(text.size()));
}

// The leaf need not exist yet, but its folder must. EXPECT is used because gtest's ASSERT macros
// need a function that returns void.
entry_ref RefFor(const fs::path& path) {
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    return ref;
}

TEST(Replacement, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    testing_support::WriteText(dir / "kit", "old bank");
    ::chmod((dir / "kit").c_str(), 0640);
    const entry_ref target = RefFor(dir / "kit");

    BReplacement replacement;
    ASSERT_EQ(replacement.SetTo(&target, "qorbank"), B_OK);
    entry_ref partial;
    ASSERT_EQ(replacement.GetPartialRef(&partial), B_OK);
    // The partial file sits in the target's own folder, so moving it into place stays within one
    // folder.
    EXPECT_EQ(partial.directory_path(), dir.path().string());
    EXPECT_TRUE(BReplacement::IsPartialName(partial.name, "qorbank"));
    Fill(replacement, "new bank");
    EXPECT_EQ(Text(dir / "kit"), "old bank");
    // The two names are the target and the partial file. After the commit one is left, which shows
    // that the partial file was used up rather than copied.
    EXPECT_EQ(Leaves(dir.path()).size(), 2u);

    ASSERT_EQ(replacement.Commit(), B_OK);
    EXPECT_EQ(Text(dir / "kit"), "new bank");
    EXPECT_EQ(Leaves(dir.path()), std::vector<std::string>{"kit"});
    // This is the 0640 set on the old file: read and write for the owner, read for the group. The
    // new file has to take it over, since the commit puts a different file under the name.
    EXPECT_EQ(fs::status(dir / "kit").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(replacement.Abandon(), B_NOT_ALLOWED); // committed stays committed
    EXPECT_EQ(Text(dir / "kit"), "new bank");
}

TEST(Replacement, ANewTargetIsCreatedOnCommit) {
    TempDir dir;
    const entry_ref target = RefFor(dir / "new.qorbank");
    BReplacement replacement;
    ASSERT_EQ(replacement.SetTo(&target, "qorbank"), B_OK);
    Fill(replacement, "bank");
    // Setting up and filling touch the partial file alone, so nobody can see a half-written target
    // under its real name.
    EXPECT_FALSE(fs::exists(dir / "new.qorbank"));
    ASSERT_EQ(replacement.Commit(), B_OK);
    EXPECT_EQ(Text(dir / "new.qorbank"), "bank");
}

TEST(Replacement, AbandonedItLeavesNothing) {
    TempDir dir;
    testing_support::WriteText(dir / "kit", "old bank");
    const entry_ref target = RefFor(dir / "kit");
    const std::vector<std::string> before = Leaves(dir.path());

    {
        BReplacement byCall;
        ASSERT_EQ(byCall.SetTo(&target, "qorbank"), B_OK);
        Fill(byCall, "half a bank");
        ASSERT_EQ(byCall.Abandon(), B_OK);
        // Abandoning is final, just as committing is. The listing is checked while byCall is still
        // alive, so it is the call and not the destructor that cleared the folder.
        EXPECT_EQ(byCall.Commit(), B_NOT_ALLOWED);
        EXPECT_EQ(Leaves(dir.path()), before);
    }
    {
        // No Abandon here: the destructor has to remove the partial file, so the listing is
        // checked after the closing brace.
        BReplacement byScope;
        ASSERT_EQ(byScope.SetTo(&target, "qorbank"), B_OK);
        Fill(byScope, "half a bank");
    }
    EXPECT_EQ(Leaves(dir.path()), before);

    // From another thread while this one still has the partial file open and writes on.
    BReplacement fromAThread;
    ASSERT_EQ(fromAThread.SetTo(&target, "qorbank"), B_OK);
    entry_ref partial;
    ASSERT_EQ(fromAThread.GetPartialRef(&partial), B_OK);
    BFile writer(&partial, B_READ_WRITE);
    ASSERT_EQ(writer.InitCheck(), B_OK);
    // Joining at once fixes the order: the partial file is gone from the folder before the next
    // write begins.
    std::thread([&] { EXPECT_EQ(fromAThread.Abandon(), B_OK); }).join();
    // On POSIX systems an open file outlives the removal of its name, so the write still succeeds.
    // Its bytes go to a file without a name, and neither the folder nor the target changes.
    EXPECT_EQ(writer.Write("more", 4), 4);
    EXPECT_EQ(Leaves(dir.path()), before);
    EXPECT_EQ(Text(dir / "kit"), "old bank");
}

TEST(Replacement, LongNamesAreShortenedToFit) {
    TempDir dir;
    // The dot in front, ".qorbank-partial-" and six letters add 24 bytes, so 250 would become 274,
    // over the 255 that Linux file systems commonly allow for one name.
    const std::string name(250, 'k');
    const entry_ref target = RefFor(dir / name);
    BReplacement replacement;
    ASSERT_EQ(replacement.SetTo(&target, "qorbank"), B_OK);
    entry_ref partial;
    ASSERT_EQ(replacement.GetPartialRef(&partial), B_OK);
    EXPECT_LT(partial.name.size(), size_t(B_FILE_NAME_LENGTH));
    std::string meant;
    EXPECT_TRUE(BReplacement::IsPartialName(partial.name, "qorbank", &meant));
    // A shortened name cannot give back the whole target name, only the beginning of it.
    EXPECT_EQ(name.compare(0, meant.size(), meant), 0);
    // Commit has to use the full name from SetTo, not the cut one. Nothing was written, so an
    // empty file is put in place.
    ASSERT_EQ(replacement.Commit(), B_OK);
    EXPECT_TRUE(fs::exists(dir / name));
}

TEST(Replacement, PartialNames) {
    // A partial name is a dot, the target's name, ".qorbank-partial-" and six letters or digits.
    // The first case has 35 characters; without the dot and the last 23, the 11 of "kit.qorbank"
    // remain. ".qorbank-partial-a1B2c3" is just those 23, with no room for a target, and is
    // refused.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {".kit.qorbank.qorbank-partial-a1B2c3", true, "kit.qorbank"},
        {".a b.qorbank-partial-ZZZZZZ", true, "a b"},
        {"kit.qorbank.qorbank-partial-a1B2c3", false, ""}, // not hidden
        {".kit.qorbank-partial-a1B2c", false, ""},         // five letters
        {".kit.qorbank-partial-a1B2c!", false, ""},
        {".kit.other-partial-a1B2c3", false, ""},
        {".qorbank-partial-a1B2c3", false, ""},
        {"kit.qorbank", false, ""},
    };
    for (const auto& [leaf, partial, target] : cases) {
        std::string meant;
        EXPECT_EQ(BReplacement::IsPartialName(leaf, "qorbank", &meant), partial) << leaf;
        if (partial) {
            EXPECT_EQ(meant, target) << leaf;
        }
    }
}

TEST(Replacement, Refusals) {
    TempDir dir;
    BReplacement replacement;
    EXPECT_EQ(replacement.InitCheck(), B_NO_INIT);
    EXPECT_EQ(replacement.Commit(), B_NO_INIT);
    EXPECT_EQ(replacement.SetTo(nullptr, "qorbank"), B_BAD_VALUE);
    entry_ref root;
    ASSERT_EQ(get_ref_for_path("/", &root), B_OK);
    EXPECT_EQ(replacement.SetTo(&root, "qorbank"), B_BAD_VALUE); // "." is no file to replace
    fs::create_directory(dir / "locked");
    // The folder must exist while the reference is made. It is removed afterwards so that SetTo,
    // not RefFor, meets the missing folder.
    const entry_ref target = RefFor(dir / "locked" / "kit");
    fs::remove(dir / "locked");
    EXPECT_EQ(replacement.SetTo(&target, "qorbank"), B_ENTRY_NOT_FOUND);
}

} // namespace

// A held partial file is a live writer's; one whose lock is free is stale, and only that one is
// removed. Partial files of other targets are not this target's.
TEST(Replacement, HeldPartialFilesTellLiveWritersFromStaleOnes) {
    TempDir dir;
    const entry_ref target = RefFor(dir / "kit.qorbank");
    BReplacement live;
    // With true the replacement holds the partial file itself, so it counts as live although no
    // writer has it open yet.
    ASSERT_EQ(live.SetTo(&target, "qorbank", true), B_OK);
    entry_ref held;
    ASSERT_EQ(live.GetPartialRef(&held), B_OK);
    const std::string stale = ".kit.qorbank.qorbank-partial-AAAAAA";
    testing_support::WriteText(dir / stale, "left by a writer that was killed");
    testing_support::WriteText(dir / ".other.qorbank-partial-BBBBBB", "another target's");
    testing_support::WriteText(dir / ".kit.qorbank.qorbank-partial-CCCC", "no partial file");

    const std::vector<BReplacement::Leftover> found =
        BReplacement::FindPartials(&target, "qorbank");
    // Four names lie in the folder. The one for another target and the one with four letters at
    // the end are left out.
    ASSERT_EQ(found.size(), 2u);
    for (const BReplacement::Leftover& leftover : found) {
        EXPECT_EQ(leftover.writer, leftover.leaf == held.name ? BReplacement::Writer::Live
                                                              : BReplacement::Writer::Gone)
            << leftover.leaf;
        EXPECT_TRUE(leftover.leaf == held.name || leftover.leaf == stale) << leftover.leaf;
    }

    EXPECT_EQ(BReplacement::RemoveIfStale(&target, "qorbank", held.name), B_BUSY);
    EXPECT_TRUE(fs::exists(dir / held.name));
    EXPECT_EQ(BReplacement::RemoveIfStale(&target, "qorbank", stale), B_OK);
    EXPECT_FALSE(fs::exists(dir / stale));
    // The name is checked against the target: this file is not held either, yet it is refused and
    // stays.
    EXPECT_EQ(BReplacement::RemoveIfStale(&target, "qorbank", ".other.qorbank-partial-BBBBBB"),
              B_BAD_VALUE);
    EXPECT_TRUE(fs::exists(dir / ".other.qorbank-partial-BBBBBB"));

    // The holder writes its partial file without a lock of its own and commits it whole.
    {
        // Asking for the lock here would answer B_BUSY, since a second open file is refused even
        // within the same program.
        BFile writer(&held, B_READ_WRITE);
        ASSERT_EQ(writer.InitCheck(), B_OK);
        ASSERT_EQ(writer.Write("bank", 4), 4);
    }
    // Commit(false) succeeds because nothing has taken the target's name.
    ASSERT_EQ(live.Commit(false), B_OK);
    EXPECT_EQ(Text(dir / "kit.qorbank"), "bank");
    EXPECT_TRUE(BReplacement::FindPartials(&target, "qorbank").empty());
}

// Without replace, a name that something took meanwhile is refused and kept as it is; the
// partial file stays for Abandon.
TEST(Replacement, ANameTakenMeanwhileIsNotReplacedUnlessAsked) {
    TempDir dir;
    const entry_ref target = RefFor(dir / "new.qorbank");
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "no replace");
        // The first round leaves a file under this name, so it is removed to let each round start
        // with the name free. In the first round there is nothing to remove, which is no error.
        fs::remove(dir / "new.qorbank");
        BReplacement replacement;
        ASSERT_EQ(replacement.SetTo(&target, "qorbank", true), B_OK);
        entry_ref partial;
        ASSERT_EQ(replacement.GetPartialRef(&partial), B_OK);
        // Held by the replacement: written without a lock of its own.
        BFile writer(&partial, B_READ_WRITE);
        ASSERT_EQ(writer.Write("the new bank", 12), 12);
        writer.Unset();
        // Written after SetTo, so the name is free when the replacement starts and taken only when
        // it commits.
        testing_support::WriteText(dir / "new.qorbank", "someone else's");
        if (replace) {
            EXPECT_EQ(replacement.Commit(true), B_OK);
            EXPECT_EQ(Text(dir / "new.qorbank"), "the new bank");
        } else {
            EXPECT_EQ(replacement.Commit(false), B_FILE_EXISTS);
            EXPECT_EQ(Text(dir / "new.qorbank"), "someone else's");
            EXPECT_EQ(Leaves(dir.path()).size(), 2u);
            // A refused commit does not end the replacement: Abandon still answers B_OK here,
            // whereas after a successful commit it answers B_NOT_ALLOWED.
            EXPECT_EQ(replacement.Abandon(), B_OK);
        }
        EXPECT_EQ(Leaves(dir.path()), std::vector<std::string>{"new.qorbank"});
    }
}
