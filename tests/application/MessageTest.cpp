// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AppDefs.h"
#include "Entry.h"
#include "Message.h"
#include "TestSupport.h"

namespace {

// Exercises a BMessage as a store of typed values kept under names: several values per name,
// lookups by index, the status code of each kind of failure, copying, removing and emptying. The
// fixture fills one message with two references, two strings, a number and a flag, and the tests
// below start from that content, since gtest builds a new fixture for each test. A table of
// lookups then covers the good and bad indexes, types and names. RefFor records a failed
// conversion but carries on, so the test that asked for the reference runs to its own checks.
entry_ref RefFor(const std::filesystem::path& path) {
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    return ref;
}

// A message as a drop and a save answer carry them: two references to files in different
// folders, two strings, a number and a flag.
class MessageFields : public testing::Test {
protected:
    void SetUp() override {
        // The two folders are created but the audio files in them are not, so the references are
        // made from paths whose last part does not exist.
        std::filesystem::create_directory(dir / "samples");
        std::filesystem::create_directory(dir / "other");
        kick = RefFor(dir / "samples" / "kick.wav");
        snare = RefFor(dir / "other" / "snare.aiff");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
        // half-filled message.
        ASSERT_EQ(message.AddRef("refs", &kick), B_OK);
        ASSERT_EQ(message.AddRef("refs", &snare), B_OK);
        ASSERT_EQ(message.AddString("name", "kit"), B_OK);
        // Passed as a std::string where the first name is a literal, so both ways of handing over
        // text are used.
        ASSERT_EQ(message.AddString("name", std::string("second")), B_OK);
        ASSERT_EQ(message.AddInt32("count", 42), B_OK);
        ASSERT_EQ(message.AddBool("flag", true), B_OK);
    }

    testing_support::TempDir dir;
    entry_ref kick;
    entry_ref snare;
    BMessage message{B_SIMPLE_DATA};
};

TEST_F(MessageFields, ValuesComeBackByIndexInTheOrderAdded) {
    entry_ref ref;
    ASSERT_EQ(message.FindRef("refs", &ref), B_OK);
    EXPECT_EQ(ref, kick);
    // The same variable is reused, so a successful lookup has to replace the whole of the earlier
    // answer.
    ASSERT_EQ(message.FindRef("refs", 1, &ref), B_OK);
    EXPECT_EQ(ref, snare);
    EXPECT_EQ(ref.name, "snare.aiff");
    EXPECT_EQ(ref.directory_path(), (dir / "other").string());

    // Leaving out the index asks for the first value, the same as index 0.
    EXPECT_STREQ(message.FindString("name"), "kit");
    EXPECT_STREQ(message.FindString("name", 1), "second");
    const char* text = nullptr;
    ASSERT_EQ(message.FindString("name", 1, &text), B_OK);
    EXPECT_STREQ(text, "second");
    std::string copy;
    ASSERT_EQ(message.FindString("name", &copy), B_OK);
    EXPECT_EQ(copy, "kit");

    int32 count = 0;
    ASSERT_EQ(message.FindInt32("count", &count), B_OK);
    EXPECT_EQ(count, 42);
    bool flag = false;
    ASSERT_EQ(message.FindBool("flag", &flag), B_OK);
    EXPECT_TRUE(flag);

    EXPECT_EQ(message.what, B_SIMPLE_DATA);
    EXPECT_EQ(message.CountValues("refs"), 2);
    EXPECT_EQ(message.CountValues("count"), 1);
    // A name that was not added counts as 0 values rather than giving an error.
    EXPECT_EQ(message.CountValues("missing"), 0);
    EXPECT_TRUE(message.HasField("flag"));
    EXPECT_FALSE(message.HasField("missing"));
}

// One lookup and its answer; a failed lookup leaves the reference alone and gives a null
// string.
struct Lookup {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    enum Kind { Ref, String } kind;
    const char* field;
    int32 index;
    status_t expected;
};

// Uses WithParamInterface because TestWithParam would bring in testing::Test a second time beside
// the fixture.
class MessageLookups : public MessageFields, public testing::WithParamInterface<Lookup> {};

TEST_P(MessageLookups, Answer) {
    const Lookup& lookup = GetParam();
    if (lookup.kind == Lookup::Ref) {
        // Starts as a real reference that equals neither kick nor snare, so a changed answer can
        // be told from an untouched one.
        entry_ref ref = RefFor(dir / "untouched");
        const entry_ref before = ref;
        EXPECT_EQ(message.FindRef(lookup.field, lookup.index, &ref), lookup.expected);
        EXPECT_EQ(ref == before, lookup.expected != B_OK);
        return;
    }
    // Starts non-null, so a failed lookup has to write the null itself to pass.
    const char* text = "untouched";
    EXPECT_EQ(message.FindString(lookup.field, lookup.index, &text), lookup.expected);
    EXPECT_EQ(text == nullptr, lookup.expected != B_OK);
    // This form returns no status, so null is its sign of failure.
    EXPECT_EQ(message.FindString(lookup.field, lookup.index) == nullptr, lookup.expected != B_OK);
}

// Both "refs" and "name" hold two values, so 0 and 1 are the valid indexes, and 2 and -1 are the
// nearest ones outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLookups,
    testing::Values(Lookup{"RefFirst", Lookup::Ref, "refs", 0, B_OK},
                    Lookup{"RefLast", Lookup::Ref, "refs", 1, B_OK},
                    Lookup{"RefPastTheLast", Lookup::Ref, "refs", 2, B_BAD_INDEX},
                    Lookup{"RefNegativeIndex", Lookup::Ref, "refs", -1, B_BAD_INDEX},
                    Lookup{"RefMissingField", Lookup::Ref, "directory", 0, B_NAME_NOT_FOUND},
                    Lookup{"RefFromAStringField", Lookup::Ref, "name", 0, B_BAD_TYPE},
                    Lookup{"RefFromANumberField", Lookup::Ref, "count", 0, B_BAD_TYPE},
                    Lookup{"RefNullName", Lookup::Ref, nullptr, 0, B_BAD_VALUE},
                    Lookup{"StringFirst", Lookup::String, "name", 0, B_OK},
                    Lookup{"StringLast", Lookup::String, "name", 1, B_OK},
                    Lookup{"StringPastTheLast", Lookup::String, "name", 2, B_BAD_INDEX},
                    Lookup{"StringNegativeIndex", Lookup::String, "name", -1, B_BAD_INDEX},
                    Lookup{"StringMissingField", Lookup::String, "missing", 0, B_NAME_NOT_FOUND},
                    Lookup{"StringFromARefField", Lookup::String, "refs", 0, B_BAD_TYPE},
                    Lookup{"StringFromABoolField", Lookup::String, "flag", 0, B_BAD_TYPE},
                    Lookup{"StringNullName", Lookup::String, nullptr, 0, B_BAD_VALUE}),
    [](const testing::TestParamInfo<Lookup>& param) { return std::string(param.param.label); });

TEST_F(MessageFields, AFieldKeepsItsTypeAndRefusesNullValues) {
    EXPECT_EQ(message.AddString("refs", "not a reference"), B_BAD_TYPE);
    EXPECT_EQ(message.AddInt32("name", 1), B_BAD_TYPE);
    EXPECT_EQ(message.AddRef("count", &kick), B_BAD_TYPE);
    EXPECT_EQ(message.AddRef("refs", nullptr), B_BAD_VALUE);
    // The cast picks the character pointer form, since a std::string parameter could also be
    // considered for a bare nullptr.
    EXPECT_EQ(message.AddString("name", static_cast<const char*>(nullptr)), B_BAD_VALUE);
    EXPECT_EQ(message.AddBool(nullptr, false), B_BAD_VALUE);
    EXPECT_EQ(message.CountValues("refs"), 2) << "refused values are not added";
    EXPECT_EQ(message.CountValues("name"), 2);

    // The field holds one value, so index 1 is just past the end, and 7 shows that the failed
    // lookup wrote nothing.
    int32 count = 7;
    EXPECT_EQ(message.FindInt32("count", 1, &count), B_BAD_INDEX);
    EXPECT_EQ(count, 7);
    bool flag = false;
    EXPECT_EQ(message.FindBool("count", &flag), B_BAD_TYPE);
}

TEST_F(MessageFields, CopiesAreIndependentAndFieldsCanBeRemoved) {
    BMessage copy = message;
    ASSERT_EQ(copy.RemoveName("refs"), B_OK);
    EXPECT_EQ(copy.RemoveName("refs"), B_NAME_NOT_FOUND);
    EXPECT_FALSE(copy.HasField("refs"));
    EXPECT_EQ(message.CountValues("refs"), 2) << "the original keeps its field";

    // A removed field may come back with another type.
    EXPECT_EQ(copy.AddString("refs", "now text"), B_OK);
    EXPECT_STREQ(copy.FindString("refs"), "now text");

    copy.MakeEmpty();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.what, B_SIMPLE_DATA) << "emptying keeps the what code";
    EXPECT_FALSE(message.IsEmpty());
}

} // namespace
