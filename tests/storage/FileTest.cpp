// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Entry.h"
#include "File.h"
#include "TestSupport.h"

namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one. After a failure the test goes on with whatever the ref holds.
entry_ref RefFor(const std::filesystem::path& path) {
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    return ref;
}

TEST(File, CreateWritesFromTheStartOverOldContents) {
    TempDir dir;
    testing_support::WriteText(dir / "bank", "0123456789");
    entry_ref ref = RefFor(dir / "bank");
    BFile file;
    // Creating does not empty a file that is already there. Two bytes written at position 0
    // replace "01" and leave the other eight.
    ASSERT_EQ(file.SetTo(&ref, B_READ_WRITE | B_CREATE_FILE), B_OK);
    EXPECT_EQ(file.Write("ab", 2), 2);
    EXPECT_EQ(file.Position(), 2);
    // The file is let go before its contents are read back by path.
    file.Unset();
    auto bytes = ReadBytes(dir / "bank");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab23456789");
}

TEST(File, EraseEmptiesAnExistingFile) {
    TempDir dir;
    testing_support::WriteText(dir / "bank", "0123456789");
    entry_ref ref = RefFor(dir / "bank");
    // Adding the erase flag is what drops the old ten bytes, so only the two new ones remain.
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("ab", 2), 2);
    file.Unset();
    EXPECT_EQ(ReadBytes(dir / "bank").size(), 2u);
}

// An open mode, whether the file is there beforehand, and the result expected.
struct OpenCase {
    const char* label;
    uint32 mode;
    bool exists;
    status_t expected;
};

TEST(File, OpenModes) {
    const OpenCase cases[] = {
        {"create absent", B_READ_WRITE | B_CREATE_FILE, false, B_OK},
        {"no create, absent", B_READ_WRITE, false, B_ENTRY_NOT_FOUND},
        {"fail if exists", B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, true, B_FILE_EXISTS},
        {"read existing", B_READ_ONLY, true, B_OK},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so a file created by one mode cannot pass for an existing one
        // in the next.
        TempDir dir;
        if (c.exists) {
            testing_support::WriteText(dir / "f", "x");
        }
        entry_ref ref = RefFor(dir / "f");
        BFile file(&ref, c.mode);
        EXPECT_EQ(file.InitCheck(), c.expected) << c.label;
    }
}

TEST(File, AFolderIsNotAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    entry_ref ref = RefFor(dir / "sub");
    BFile file(&ref, B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_IS_A_DIRECTORY);
}

TEST(File, WritesAppendSetSizeCutsBack) {
    TempDir dir;
    entry_ref ref = RefFor(dir / "f");
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.Write("hello ", 6), 6);
    ASSERT_EQ(file.Write("world", 5), 5);
    // Writing nothing is a success that returns 0, not an error.
    EXPECT_EQ(file.Write("", 0), 0);
    off_t size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 11);
    // Cuts "hello world" to "hello". The seek then sets the position to the new end: a write at
    // the old position, 11, would leave a gap of zeros from 5 to 10.
    ASSERT_EQ(file.SetSize(5), B_OK);
    ASSERT_EQ(file.Seek(5, SEEK_FROM_START), 5);
    ASSERT_EQ(file.Write("!", 1), 1);
    EXPECT_EQ(file.Sync(), B_OK);
    EXPECT_EQ(file.Close(), B_OK);
    // Closing twice is harmless but reported, and a write after closing fails instead of reaching
    // the file.
    EXPECT_EQ(file.Close(), B_NO_INIT);
    EXPECT_EQ(file.Write("x", 1), B_NO_INIT);
    auto bytes = ReadBytes(dir / "f");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello!");
}

TEST(File, ADeviceIsNotAFile) {
    // /dev/full would take the open; only regular files open as files.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Opened for writing only, as the device would accept that. The refusal must therefore come
    // from the check on the kind of file.
    entry_ref ref = RefFor("/dev/full");
    BFile file(&ref, B_WRITE_ONLY);
    EXPECT_EQ(file.InitCheck(), B_BAD_TYPE) << "only regular files open as files";
}

TEST(File, NoPermission) {
    // As root the open would succeed, so the test is run again as an unprivileged user and that
    // result counts. The return keeps root from going on to the checks below.
    if (testing_support::RunningAsRoot()) { // root ignores file modes
        const testing_support::Rerun rerun = testing_support::RerunAsNobody();
        EXPECT_TRUE(rerun.Passed()) << "as the user nobody:\n" << rerun.output;
        return;
    }
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    // Mode 0500 lets the owner list and enter the folder but not add to it. The ref can thus still
    // be made, and only creating the file fails.
    chmod((dir / "locked").c_str(), 0500);
    entry_ref ref = RefFor(dir / "locked" / "bank");
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE);
    EXPECT_EQ(file.InitCheck(), B_PERMISSION_DENIED);
}

} // namespace
