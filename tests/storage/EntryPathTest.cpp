// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include "Entry.h"
#include "Path.h"
#include "TestSupport.h"

namespace {

using testing_support::TempDir;

// The leaf need not exist, which is how a file about to be created can be named. The ref keeps
// folder and name apart, and BPath joins them again.
TEST(EntryRef, ForAFileThatDoesNotExistYet) {
    TempDir dir;
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / "new-bank").c_str(), &ref), B_OK);
    EXPECT_EQ(ref.name, "new-bank");
    EXPECT_EQ(ref.directory_path(), dir.path().string());
    BPath path(&ref);
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_STREQ(path.Path(), (dir / "new-bank").c_str());
    EXPECT_STREQ(path.Leaf(), "new-bank");
}

TEST(EntryRef, RelativeAndUnnormalisedPathsBecomeAbsolute) {
    TempDir dir;
    // The folder has to exist for the path to resolve; the file kick.wav does not, and is never
    // created here.
    std::filesystem::create_directory(dir / "sub");
    const std::string messy = (dir / "sub").string() + "/../sub/./kick.wav";
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(messy.c_str(), &ref), B_OK);
    EXPECT_EQ(ref.name, "kick.wav");
    EXPECT_EQ(ref.directory_path(), (dir / "sub").string());
}

// A path that must be refused, with the exact error expected, since callers can tell the causes
// apart by it.
struct BadPath {
    const char* label;
    std::string path;
    status_t expected;
};

TEST(EntryRef, Refusals) {
    TempDir dir;
    testing_support::WriteText(dir / "plain", "x");
    // The folder part is what gets resolved, so it must exist and be a folder. The 300-letter leaf
    // is over the 255 bytes that Linux filesystems commonly allow for a name.
    const BadPath cases[] = {
        {"empty", "", B_BAD_VALUE},
        {"missing folder", (dir / "missing" / "bank").string(), B_ENTRY_NOT_FOUND},
        {"folder is a file", (dir / "plain" / "bank").string(), B_NOT_A_DIRECTORY},
        {"leaf too long", (dir / std::string(300, 'a')).string(), B_NAME_TOO_LONG},
    };
    for (const auto& c : cases) {
        entry_ref ref;
        EXPECT_EQ(get_ref_for_path(c.path.c_str(), &ref), c.expected) << c.label;
    }
    // A null path must be turned down before either pointer is used.
    EXPECT_EQ(get_ref_for_path(nullptr, nullptr), B_BAD_VALUE);
}

TEST(Entry, FromRefWithoutTraversalAndKinds) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    testing_support::WriteText(dir / "file", "x");
    std::filesystem::create_symlink(dir / "file", dir / "link");

    entry_ref folderRef;
    ASSERT_EQ(get_ref_for_path((dir / "folder").c_str(), &folderRef), B_OK);
    // The second argument says whether to follow a symbolic link. It makes no difference for a
    // real folder.
    BEntry folder(&folderRef, false);
    EXPECT_TRUE(folder.IsDirectory());

    entry_ref linkRef;
    ASSERT_EQ(get_ref_for_path((dir / "link").c_str(), &linkRef), B_OK);
    // Unfollowed, the entry is the link itself, so it is not a file even though its target is one.
    BEntry link(&linkRef, false);
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_FALSE(link.IsFile());
    // Followed, the same ref leads to the target, and the path reported is the target's, not the
    // link's.
    BEntry followed(&linkRef, true);
    EXPECT_TRUE(followed.IsFile());
    EXPECT_EQ(followed.Path(), (dir / "file").string());

    // GetName is given no size, so the buffer must have room for the longest name and its closing
    // NUL.
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(link.GetName(name), B_OK);
    EXPECT_STREQ(name, "link");
}

TEST(Path, AppendWithoutNormalisationKeepsTheNameAsGiven) {
    TempDir dir;
    BEntry entry(dir.path().c_str());
    BPath path(&entry);
    // Passing false turns normalisation off, so the text is joined on as it stands.
    ASSERT_EQ(path.Append("kit", false), B_OK);
    EXPECT_STREQ(path.Path(), (dir / "kit").c_str());
    EXPECT_STREQ(path.Leaf(), "kit");

    BPath dotted(dir.path().c_str());
    // Folder a does not exist, and the dots stay in the path: nothing is looked up or folded.
    // Appending an empty string succeeds as well.
    ASSERT_EQ(dotted.Append("a/../b", false), B_OK);
    EXPECT_STREQ(dotted.Path(), (dir.path().string() + "/a/../b").c_str());
    ASSERT_EQ(dotted.Append("", false), B_OK);

    // Only a relative path can be appended; an absolute one is an error and does not replace the
    // base.
    EXPECT_EQ(dotted.Append("/absolute"), B_BAD_VALUE);
    // An unset path gives null rather than an empty string, so callers must check before using it
    // as text.
    BPath unset;
    EXPECT_EQ(unset.Path(), nullptr);
    EXPECT_EQ(unset.Append("x"), B_NO_INIT);
}

} // namespace
