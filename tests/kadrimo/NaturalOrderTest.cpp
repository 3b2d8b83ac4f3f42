// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which folders are read: names as `ls -v` sorts them, folders walked in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "NaturalOrder.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Strips the temporary folder from each path, so that expected lists can be written as plain
// relative names. The order is kept as it came, since the order is what the tests check.
std::vector<std::string> Names(const fs::path& folder, const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        names.push_back(fs::path(path).lexically_relative(folder).string());
    }
    return names;
}

// Creates missing parent folders first, so a name such as "set10/b" is enough to make both the
// folder and the file.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    testing_support::WriteText(path, "");
}

TEST(NaturalOrder, PairsInOrder) {
    // Each pair: the first name comes before the second.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"kick2", "kick10"},
        {"kick9", "kick10"},
        {"kick1", "kick02"},
        {"kick02", "kick2"},
        {"Snare", "kick1"},
        {"kick10", "snare"},
        {"kick2.wav", "kick10.wav"},
        {"a.wav", "a b.flac"},
        {"sub", "sub-x.mp3"},
        {".hidden", "Snare"},
        {"a~", "a"},
        {"a1.tar", "a1.tar.gz"},
        {"take 9.wav", "take 10.wav"},
        {"", "a"},
        {"a", "\xc3\xa9"},
    };
    // Each pair is compared both ways round, because a comparison that is right in one direction
    // only would break sorting. Equal numbers still need an order: "kick02" comes before "kick2".
    for (const auto& [first, second] : before) {
        SCOPED_TRACE(first + " < " + second);
        EXPECT_LT(CompareNatural(first, second), 0);
        EXPECT_GT(CompareNatural(second, first), 0);
        EXPECT_EQ(CompareNatural(first, first), 0);
    }
}

TEST(NaturalOrder, AFolderOfNumberedSamples) {
    TempDir dir;
    // Created out of order, so a listing in creation order would fail.
    for (const char* name : {"snare", "kick10", "Snare", "kick1", "kick2"}) {
        Touch(dir / name);
    }
    EXPECT_EQ(Names(dir.path(), FilesBelow(dir.path().string()).files),
              (std::vector<std::string>{"Snare", "kick1", "kick2", "kick10", "snare"}));
}

TEST(NaturalOrder, FoldersAreWalkedWhereTheirNameFalls) {
    TempDir dir;
    for (const char* name : {"set10/b", "set10/a", "set2/x10", "set2/x9", "set1.wav", "set3"}) {
        Touch(dir / name);
    }
    fs::create_directories(dir / "set0"); // empty: nothing of it
    // The number in the top-level name decides: 1, 2, 3, 10. A folder's files take the folder's
    // place, so both files of set2 come before set3, and inside it x9 precedes x10.
    EXPECT_EQ(Names(dir.path(), FilesBelow(dir.path().string()).files),
              (std::vector<std::string>{"set1.wav", "set2/x9", "set2/x10", "set3", "set10/a",
                                        "set10/b"}));
    EXPECT_TRUE(FilesBelow((dir / "set0").string()).files.empty());
    // A folder that does not exist is reported as one unreadable entry, unlike the empty folder
    // above, which just yields no files.
    EXPECT_EQ(FilesBelow((dir / "missing").string()).unreadable.size(), 1u);
}

// Hidden files and folders below a folder are what programs keep beside a kit, never its
// sounds: the window's drops and qorbank's builds alike pass them over.
TEST(NaturalOrder, HiddenFilesAndFoldersAreSkipped) {
    TempDir dir;
    // "x.wav" is hidden only through its folder ".git", while ".DS_Store" is hidden inside a
    // visible one, so both the folder and the file name have to be checked.
    for (const char* name : {"kick.wav", ".hidden.wav", "._kick.wav", ".git/x.wav", "sub/.DS_Store",
                             "sub/snare.wav"}) {
        Touch(dir / name);
    }
    EXPECT_EQ(Names(dir.path(), FilesBelow(dir.path().string()).files),
              (std::vector<std::string>{"kick.wav", "sub/snare.wav"}));
}

// The order is the one `ls -v` shows for the same names.
TEST(NaturalOrder, AgreesWithLsV) {
    TempDir dir;
    const std::vector<std::string> names = {
        "kick1",  "kick2",     "kick10", "Snare",        "snare",       "kick02", "kick2.wav",
        "kick 3", "kick-3",    "kick_3", ".hidden",      "a~",          "a",      "a.b",
        "a1.tar", "a1.tar.gz", "a01",    "v1.2.10",      "v1.2.9",      "v1.10",  "x.tar.gz~",
        "007",    "7",         "0",      "Take 10.flac", "Take 9.flac", "b..c",   "b.c.",
    };
    for (const auto& name : names) {
        Touch(dir / name);
    }
    // The C locale keeps the user's collation out of it, -A lists ".hidden" but not "." and "..",
    // and -1 puts one name on a line. The quotes hold only while the path contains no single
    // quote.
    const std::string command = "LC_ALL=C ls -v -1 -A '" + dir.path().string() + "'";
    // The pipe is closed by pclose, which also waits for ls, even when an assertion leaves the
    // test early.
    std::unique_ptr<FILE, int (*)(FILE*)> ls(popen(command.c_str(), "r"), &pclose);
    ASSERT_NE(ls, nullptr);
    std::vector<std::string> listed;
    char line[256];
    // Every name is far shorter than the buffer, so each read yields one whole line ending in its
    // newline.
    while (std::fgets(line, sizeof line, ls.get()) != nullptr) {
        std::string name(line);
        name.pop_back(); // the newline
        listed.push_back(name);
    }
    // If ls fails or does not know -v, this stops the test before the orders are compared.
    ASSERT_EQ(listed.size(), names.size());
    std::vector<std::string> sorted = names;
    // Sorting is not stable, so the result is fixed only if NaturalLess never ties two different
    // names, such as "007" and "7". It compares bare names and skips nothing, so ".hidden" belongs
    // in the list here.
    std::sort(sorted.begin(), sorted.end(), NaturalLess);
    EXPECT_EQ(sorted, listed);
}

} // namespace
