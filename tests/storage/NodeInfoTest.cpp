// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Entry.h"
#include "File.h"
#include "NodeInfo.h"
#include "TestSupport.h"

namespace {

using testing_support::TempDir;

TEST(NodeInfo, TypeIsStoredInTheFreedesktopAttribute) {
    TempDir dir;
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / "bank").c_str(), &ref), B_OK);
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE);
    BNodeInfo info;
    // The info works on an open file, so the file must stay open until the type has been set and
    // read.
    ASSERT_EQ(info.SetTo(&file), B_OK);
    ASSERT_EQ(info.SetType("audio/QOR-Bank"), B_OK);
    char type[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "audio/QOR-Bank");
    file.Unset();
    // Read back by path after the file is released, which shows that the type is kept with the
    // file on disk and that other programs can find it under this attribute name.
    EXPECT_EQ(testing_support::ReadXattr(dir / "bank", "user.mime_type"), "audio/QOR-Bank");
}

TEST(NodeInfo, RefusesWhatItCannotWorkOn) {
    BNodeInfo none;
    // After a refused SetTo the object stays unset, and later calls say so with different codes:
    // B_BAD_VALUE from SetType, B_NO_INIT from GetType.
    EXPECT_EQ(none.SetTo(nullptr), B_BAD_VALUE);
    EXPECT_EQ(none.SetType("audio/x"), B_BAD_VALUE);
    BFile closed;
    EXPECT_EQ(none.SetTo(&closed), B_NO_INIT);
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(none.GetType(type), B_NO_INIT);
}

TEST(NodeInfo, MissingTypeIsNotFound) {
    TempDir dir;
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / "bank").c_str(), &ref), B_OK);
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE);
    BNodeInfo info(&file);
    char type[B_MIME_TYPE_LENGTH];
    // A file without a type gives a different error from an info without a file, so callers can
    // treat it as simply untyped.
    EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
}

} // namespace
