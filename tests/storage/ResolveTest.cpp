// SPDX-License-Identifier: GPL-3.0-or-later
// Paths resolve as the kernel resolves them: a ".." after a symbolic link leaves the link's
// target, so the entry a reference names is the file that open(2) reaches by the same path.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"
#include "Path.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// dir/real/inner, dir/link -> real/inner, and a file "x" both in dir and in dir/real: through
// the file system link/../x is real/x; taken as text it would be dir/x.
class LinkThenDotDot : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "real" / "inner");
        fs::create_directory_symlink(dir_ / "real" / "inner", dir_ / "link");
        testing_support::WriteText(dir_ / "x", "beside the link");
        testing_support::WriteText(dir_ / "real" / "x", "beside the target");
        fs::create_symlink(dir_ / "real" / "x", dir_ / "leaflink");
    }
    std::string At(const std::string& relative) const { return (dir_ / relative).string(); }
    TempDir dir_;
};

// The inode open(2) reaches for path.
ino_t KernelInode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(LinkThenDotDot, ReferencesNameWhatTheKernelOpens) {
    struct Case {
        std::string path;
        std::string folder; // relative to dir_, "" for dir_ itself
        std::string leaf;
    };
    const Case cases[] = {
        {At("link/../x"), "real", "x"},
        {At("link/../missing.bank"), "real", "missing.bank"}, // a leaf to be created
        {At("link/../../x"), "", "x"},
        {At("link/.."), "", "real"}, // a ".." leaf names a folder: resolved whole
        {At("link/./../inner/."), "real", "inner"},
        {At("real//inner/../x"), "real", "x"},
        {At("leaflink"), "", "leaflink"}, // a link at the leaf stays a link
        {At("link/"), "real", "inner"},   // a trailing '/' names the folder the link leads to
    };
    for (const auto& c : cases) {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(c.path.c_str(), &ref), B_OK) << c.path;
        const fs::path folder = c.folder.empty() ? dir_.path() : dir_ / c.folder;
        EXPECT_EQ(ref.directory_path(), folder.string()) << c.path;
        EXPECT_EQ(ref.name, c.leaf) << c.path;
        BPath path(&ref);
        ASSERT_EQ(path.InitCheck(), B_OK) << c.path;
        if (fs::exists(fs::symlink_status(c.path))) {
            EXPECT_EQ(KernelInode(path.Path()), KernelInode(c.path)) << c.path;
        }
    }
}

TEST_F(LinkThenDotDot, EntriesAndNormalisedPathsAgree) {
    BEntry entry(At("link/../x").c_str());
    ASSERT_EQ(entry.InitCheck(), B_OK);
    EXPECT_EQ(entry.Path(), At("real/x"));
    EXPECT_TRUE(entry.IsFile());

    BEntry followed(At("link/../../leaflink").c_str(), true);
    EXPECT_EQ(followed.Path(), At("real/x"));

    BPath normalised(At("link").c_str(), "../x", true);
    ASSERT_EQ(normalised.InitCheck(), B_OK);
    EXPECT_STREQ(normalised.Path(), At("real/x").c_str());

    // Without normalisation a path is only made absolute, as given.
    BPath asGiven(At("link/../x").c_str());
    EXPECT_STREQ(asGiven.Path(), At("link/../x").c_str());
}

TEST_F(LinkThenDotDot, RelativePathsResolveFromTheWorkingFolder) {
    const fs::path saved = fs::current_path();
    fs::current_path(dir_ / "link");
    entry_ref ref;
    const status_t status = get_ref_for_path("../x", &ref);
    fs::current_path(saved);
    ASSERT_EQ(status, B_OK);
    EXPECT_EQ(ref.directory_path(), At("real"));
    EXPECT_EQ(ref.name, "x");
}

TEST_F(LinkThenDotDot, Refusals) {
    const std::pair<std::string, status_t> cases[] = {
        {At("missing/../x"), B_ENTRY_NOT_FOUND}, // the kernel needs "missing" to exist
        {At("x/y"), B_NOT_A_DIRECTORY},
        {At("x/../y"), B_NOT_A_DIRECTORY},
        {At("x/"), B_NOT_A_DIRECTORY},
    };
    for (const auto& [path, expected] : cases) {
        entry_ref ref;
        EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), expected) << path;
        EXPECT_EQ(BEntry(path.c_str()).InitCheck(), expected) << path;
    }
}

TEST(RootFolder, IsAFolderWithEntries) {
    entry_ref root;
    ASSERT_EQ(get_ref_for_path("/", &root), B_OK);
    BEntry rootEntry(&root);
    ASSERT_EQ(rootEntry.InitCheck(), B_OK);
    EXPECT_TRUE(rootEntry.IsDirectory());
    BPath rootPath(&rootEntry);
    EXPECT_STREQ(rootPath.Path(), "/");

    // The way a save answer names a bank there: the folder's path with the name appended.
    ASSERT_EQ(rootPath.Append("kit.qorbank"), B_OK);
    EXPECT_STREQ(rootPath.Path(), "/kit.qorbank");
    entry_ref bank;
    ASSERT_EQ(get_ref_for_path(rootPath.Path(), &bank), B_OK);
    EXPECT_EQ(bank.directory_path(), "/");
    EXPECT_EQ(bank.name, "kit.qorbank");
    EXPECT_STREQ(BPath(&bank).Path(), "/kit.qorbank");

    for (const char* same : {"//", "/.", "/..", "/tmp/.."}) {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(same, &ref), B_OK) << same;
        EXPECT_EQ(ref, root) << same;
    }
}

} // namespace
