// SPDX-License-Identifier: GPL-3.0-or-later
// Reading banks: what verify says of well-formed, cut and damaged files, and what list shows.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BankReader.h"
#include "QorbankTesting.h"
#include "TestSupport.h"

namespace {

using namespace qorbank_testing;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Defined before the banks built from it, since namespace-scope objects in one file are
// initialized in the order they are written. The sample takes 468 bytes: 16 to begin it, 16 + 4
// for its name, 16 + 400 for its sound and 16 to end it.
const Bytes kKick = Sample("kick", Sound(100));
// The layout's own example: one sample "kick" of 100 frames, 510 bytes.
const Bytes kWorkedExample = Header() + kKick + End();

// One bank file and what both the reader and the two commands must make of it. The label becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct Case {
    const char* label;
    Bytes bytes;
    bank::Verdict verdict;
    // Samples complete up to their own end record. A sample that is cut or damaged does not count,
    // even when its name can be read.
    std::size_t wholeSamples;
    std::uint64_t offset; // of the problem, or of the end record
    const char* says;     // part of what verify prints
};

// GoogleTest prints a parameter with this operator. Without it the output would be a dump of the
// struct's raw bytes, pointers included.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.label;
}

// Two whole samples without an end record, 188 bytes in all, so that cases can add one, cut the
// second sample, or put something else after the first.
const Bytes kTwo = Header() + Sample("a", Sound(3, 1)) + Sample("b", Sound(5, 2));
// Sample "b" begins at 26 + 16 + 17 + 28 + 16 = 103.
constexpr std::uint64_t kSecondBegin = 103;

// Offsets name the start of the record at fault, not the byte where the file stops. A cut at 300
// falls 222 bytes into the kick's sound, whose record begins at 26 + 16 + 20 = 62, so 62 is
// expected.
std::vector<Case> Cases() {
    using V = bank::Verdict;
    // The first size bytes. size must not exceed the length of bytes, or the iterator would pass
    // its end.
    const auto cut = [](const Bytes& bytes, std::size_t size) {
        return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
    };
    // A length that overruns the file is judged by whether the file still closes with an end
    // record. NameLengthPastEnd has none and counts as cut short; SoundLengthOfTwoToThe62 has one
    // at 62 + 16 + 16 + 16 = 110, so the length must be wrong and the bank is damaged. The value
    // 2^62 also shows that an offset plus a huge length does not upset the bounds check.
    return {
        {"EmptyBank", Header() + End(), V::WellFormed, 0, 26, "well-formed, 0 samples, 42 bytes"},
        {"WorkedExample", kWorkedExample, V::WellFormed, 1, 494,
         "well-formed, 1 sample, 510 bytes"},
        {"TwoSamples", kTwo + End(), V::WellFormed, 2, 188, "well-formed, 2 samples, 204 bytes"},
        {"ZeroFrames", Header() + Sample("silence", {}) + End(), V::WellFormed, 1, 97,
         "well-formed, 1 sample"},
        {"TrailingBytes", kWorkedExample + Bytes(7, 0xee), V::WellFormed, 1, 494,
         "7 bytes after the end record (offset 494) are not part of the bank"},

        // Only a whole header makes a bank: less is no bank cut short, but no bank at all.
        {"EmptyFile", {}, V::Damaged, 0, 0, "not a bank file: it is empty"},
        {"CutInHeader", cut(kWorkedExample, 20), V::Damaged, 0, 0,
         "not a bank file: it ends inside the header"},
        {"OneSpace", Bytes{' '}, V::Damaged, 0, 0, "not a bank file"},
        {"CutAfterHeader", cut(kWorkedExample, 26), V::CutShort, 0, 26,
         "the file ends after the header; no sample is whole; the header ends at offset 26"},
        {"CutInBeginRecord", cut(kWorkedExample, 30), V::CutShort, 0, 26,
         "the file ends inside the tag of the record after the header"},
        {"CutInNameLength", cut(kWorkedExample, 50), V::CutShort, 0, 42,
         "the file ends inside the name record of sample 1"},
        {"CutInName", cut(kWorkedExample, 60), V::CutShort, 0, 42,
         "the name record of sample 1: its length 4 runs past the end of the file, which holds 2 "
         "more bytes"},
        {"CutInSound", cut(kWorkedExample, 300), V::CutShort, 0, 62,
         "the sound record of sample 1: its length 400"},
        {"CutBeforeSampleEnd", cut(kWorkedExample, 478), V::CutShort, 0, 478,
         "the file ends before the end record of sample 1"},
        {"CutAfterSample", cut(kWorkedExample, 494), V::CutShort, 1, 494,
         "the file ends after sample 1; the last whole sample is 1 \"kick\", at offset 26, "
         "ending at offset 494"},
        {"CutInEndRecord", cut(kWorkedExample, 505), V::CutShort, 1, 494,
         "the file ends inside the end record"},
        {"CutInSecondSample", cut(kTwo, kTwo.size() - 3), V::CutShort, 1, kTwo.size() - 16,
         "the last whole sample is 1 \"a\", at offset 26, ending at offset 103"},

        {"HeaderLengthLies",
         Head(800, 9) + Bytes{'Q', 'O', 'R', 'B', 'A', 'N', 'K', '0', '1', 0} + End(), V::Damaged,
         0, 0, "the header's length reads 9, not 10"},
        {"HeaderOfAnotherVersion", Variable(800, std::string("QORBANK02", 10)) + End(), V::Damaged,
         0, 0, "the header's payload is not \"QORBANK01\""},
        {"NotABank", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, V::Damaged, 0, 0,
         "not a bank file"},
        {"NameLengthPastEnd", Header() + Fixed(400) + Head(802, 1000) + Bytes(40, 'x'), V::CutShort,
         0, 42, "its length 1000 runs past the end of the file, which holds 40 more"},
        {"SoundLengthOfTwoToThe62",
         Header() + Fixed(400) + Variable(802, "kick") + Head(804, std::int64_t(1) << 62) +
             Sound(4) + Fixed(401) + End(),
         V::Damaged, 0, 62,
         "its length 4611686018427387904 runs past the end record at offset 110"},
        {"NegativeLength", Header() + Fixed(400) + Head(802, -4) + End(), V::Damaged, 0, 42,
         "negative length -4"},
        {"SoundNotWholeFrames", Header() + Sample("odd", Bytes(6, 1)) + End(), V::Damaged, 0, 61,
         "length 6 is not a whole number of 4-byte frames"},
        {"RecordsOutOfOrder",
         Header() + Fixed(400) + Variable(804, Sound(1)) + Variable(802, "kick") + Fixed(401) +
             End(),
         V::Damaged, 0, 42, "the name record of sample 1: tag 804 where tag 802 belongs"},
        {"BeginValueNotZero", Header() + Fixed(400, 7) + End(), V::Damaged, 0, 26,
         "value 7, not 0"},
        {"UnknownTagAfterSample", cut(kTwo, kSecondBegin) + Fixed(403) + End(), V::Damaged, 1,
         kSecondBegin, "tag 403 where a sample (400) or the end record (402) belongs"},
        {"SampleEndMissing",
         Header() + Fixed(400) + Variable(802, "a") + Variable(804, Sound(1)) + End(), V::Damaged,
         0, 79, "the end record of sample 1: tag 402 where tag 401 belongs"},
    };
}

// Each case gets a fixture of its own, and so a directory of its own; no bank is left over from
// another case.
class BankFiles : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir;
};

// Puts one file through the reader and then through verify and list, so that the three cannot
// drift apart in what they call whole.
TEST_P(BankFiles, ReaderAndVerifyAgree) {
    const Case& c = GetParam();
    const auto path = dir / "bank";
    WriteBytes(path, c.bytes);

    bank::Layout layout;
    std::string error;
    // True for damaged and even empty files: the return value tells whether the file could be
    // read, and the verdict tells what was found in it.
    ASSERT_TRUE(bank::ReadBank(path, layout, error)) << error;
    EXPECT_EQ(layout.verdict, c.verdict);
    EXPECT_EQ(layout.samples.size(), c.wholeSamples);
    // The layout has two offsets, and the verdict says which one the case means: the end record at
    // 494 for WorkedExample, the faulty record at 62 for CutInSound.
    EXPECT_EQ(c.verdict == bank::Verdict::WellFormed ? layout.endRecord : layout.problemOffset,
              c.offset);
    // Whatever a record's length claims, the end of the whole part must lie within the file.
    EXPECT_LE(layout.wholeEnd, c.bytes.size());

    const Result verify = RunCommand(qorbank::VerifyCommand, {path.string()});
    // verify is stricter than the verdict. Bytes after the end record leave the bank well-formed
    // but still make verify return 1, as in TrailingBytes.
    const bool wellFormed = c.verdict == bank::Verdict::WellFormed && layout.trailingBytes == 0;
    EXPECT_EQ(verify.status, wellFormed ? 0 : 1);
    EXPECT_NE(verify.out.find(c.says), std::string::npos) << verify.out;

    // list shows every whole sample, whatever follows them, between its heading and its totals.
    const Result list = RunCommand(qorbank::ListCommand, {path.string()});
    // list looks at the verdict alone, so TrailingBytes gives 0 here and 1 from verify.
    EXPECT_EQ(list.status, c.verdict == bank::Verdict::WellFormed ? 0 : 1) << list.err;
    const auto rows = std::count(list.out.begin(), list.out.end(), '\n');
    // One line for the heading, one for the totals and one for each sample: 3 for WorkedExample,
    // and 2 even for a file that is no bank. The count holds only while a name cannot bring a line
    // break of its own into the table.
    EXPECT_EQ(std::size_t(rows), 2 + c.wholeSamples) << list.out;
    // The comma and space after the noun are part of the match, so \"1 samples\" would fail; none
    // at all is written \"0 samples\".
    EXPECT_NE(list.out.find("total: " + std::to_string(c.wholeSamples) +
                            (c.wholeSamples == 1 ? " sample, " : " samples, ")),
              std::string::npos)
        << list.out;
}

// Names each test after its label instead of its index, so a failure or a filter points to the
// case itself, and adding a case in the middle renames no other.
INSTANTIATE_TEST_SUITE_P(Layouts, BankFiles, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.label); });

// Compares the whole output, and with it the column widths, which follow the widest entry: numbers
// are set to the right, names to the left.
TEST(ListCommand, OneRowPerSample) {
    TempDir dir;
    // 44100 * 61 + 441 frames are 61.01 seconds, which carries into minutes, and 2,690,541 * 4 =
    // 10,762,164 bytes, enough for the total to be given in MiB.
    WriteBytes(dir / "bank", Header() + kKick + Sample("long", Sound(44100 * 61 + 441)) + End());
    const Result list = RunCommand(qorbank::ListCommand, {(dir / "bank").string()});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "#  name   frames  duration     bytes\n"
                        "1  kick      100  0:00.002       400\n"
                        "2  long  2690541  1:01.010  10762164\n"
                        "total: 2 samples, 1:01.012, 10.3 MiB of sound\n");
}

// A name is arbitrary bytes. A raw line break would add a row and a raw escape sequence would
// reach the terminal, so both are shown as \\x and two hex digits, as are bytes that are not valid
// UTF-8. The backslash is doubled so that a name holding the text \\x0a cannot be taken for a line
// break.
TEST(ListCommand, NamesCannotBreakTheTable) {
    TempDir dir;
    WriteBytes(dir / "bank", Header() + Sample("a\nb\x1b[2Jc\\", Sound(1)) +
                                 Sample("caf\xc3\xa9", Sound(1)) + Sample("\xff\xfe", Sound(1)) +
                                 End());
    const Result list = RunCommand(qorbank::ListCommand, {(dir / "bank").string()});
    ASSERT_EQ(list.status, 0);
    // The first name is 16 columns wide once escaped and sets the width of the column. \"café\" is
    // padded as 4 columns, though it is 5 bytes long.
    EXPECT_EQ(list.out, "#  name              frames  duration  bytes\n"
                        "1  a\\x0ab\\x1b[2Jc\\\\       1  0:00.000      4\n"
                        "2  café                   1  0:00.000      4\n"
                        "3  \\xff\\xfe               1  0:00.000      4\n"
                        "total: 3 samples, 0:00.000, 12 bytes of sound\n");
}

// Scripts get the same facts as the table, but exact ones: the offset of each sample, the duration
// in seconds, and the problem as an object that is there only when the bank is not complete.
TEST(ListCommand, JsonForScripts) {
    TempDir dir;
    // The second name holds a quote and a control character, which JSON must escape, and the byte
    // 0xff, which is not valid UTF-8 and cannot stand in JSON at all.
    const Bytes bank = Header() + kKick + Sample("quote\"\x01\xff", Sound(44100)) + End();
    WriteBytes(dir / "bank", bank);
    const Result list = RunCommand(qorbank::ListCommand, {"--json", (dir / "bank").string()});
    ASSERT_EQ(list.status, 0);
    QJsonParseError parseError{};
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(list.out), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << list.out;
    const QJsonObject root = json.object();
    EXPECT_TRUE(root["complete"].toBool());
    EXPECT_FALSE(root.contains("problem"));
    const QJsonArray samples = root["samples"].toArray();
    ASSERT_EQ(samples.size(), 2);
    const QJsonObject second = samples[1].toObject();
    EXPECT_EQ(second["index"].toInt(), 2);
    // The quote and the control character come back unchanged; 0xff comes back as the replacement
    // character U+FFFD, here in its three UTF-8 bytes. The name in JSON is therefore not a
    // byte-exact copy of the one in the bank.
    EXPECT_EQ(second["name"].toString().toStdString(), "quote\"\x01\xef\xbf\xbd");
    EXPECT_EQ(second["frames"].toInteger(), 44100);
    EXPECT_DOUBLE_EQ(second["duration"].toDouble(), 1.0);
    EXPECT_EQ(second["bytes"].toInteger(), 176400);
    // The second sample begins where the first ends: 26 + 468 = 494.
    EXPECT_EQ(second["offset"].toInteger(), 494);

    // Removes the 16-byte end record and the last 4 bytes of the second sample's own end record.
    // All of its sound is there, yet it is not whole.
    WriteBytes(dir / "cut", Bytes(bank.begin(), bank.end() - 20));
    const Result cut = RunCommand(qorbank::ListCommand, {"--json", (dir / "cut").string()});
    EXPECT_EQ(cut.status, 1);
    const QJsonObject cutRoot =
        QJsonDocument::fromJson(QByteArray::fromStdString(cut.out)).object();
    EXPECT_FALSE(cutRoot["complete"].toBool());
    EXPECT_EQ(cutRoot["samples"].toArray().size(), 1);
    // The problem lies at the start of the record that was cut, 16 + 16 = 32 bytes before the end
    // of the uncut bank.
    EXPECT_EQ(cutRoot["problem"].toObject()["offset"].toInteger(), qint64(bank.size() - 32));
}

// Status 2 stands for a command that could not do its work, be it for the file or for its
// arguments, and is kept apart from 1, which is an answer about a bank that was read.
TEST(ReadingCommands, FilesThatCannotBeRead) {
    TempDir dir;
    for (const auto command : {qorbank::ListCommand, qorbank::VerifyCommand}) {
        const Result missing = RunCommand(command, {(dir / "missing").string()});
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find("missing: No such file or directory"), std::string::npos)
            << missing.err;
        const Result folder = RunCommand(command, {dir.path().string()});
        EXPECT_EQ(folder.status, 2);
        EXPECT_NE(folder.err.find("is a directory"), std::string::npos) << folder.err;
        EXPECT_EQ(RunCommand(command, {}).status, 2);
        EXPECT_EQ(RunCommand(command, {"--bogus", "x"}).status, 2);
    }
}

// The file is written as plain bytes, so nothing gives it a type. verify mentions that on standard
// output but still returns 0, because the type is no part of the bank's contents.
TEST(VerifyCommand, ToldWhenTheFileTypeIsMissing) {
    TempDir dir;
    WriteBytes(dir / "bank", Header() + End());
    const Result verify = RunCommand(qorbank::VerifyCommand, {(dir / "bank").string()});
    EXPECT_EQ(verify.status, 0);
    EXPECT_NE(verify.out.find("its file type is not set, not audio/QOR-Bank"), std::string::npos);
}

// Two of the names are written as two adjacent literals because a hex escape takes in every hex
// digit after it: \"\\x85b\" would be read as one escape too large for a char.
TEST(ListCommand, NamesAlignByTheColumnsTheyTakeAndControlsAreEscaped) {
    TempDir dir;
    // Wide characters take two columns, a combining accent none; C1 controls, the right-to-left
    // override and the line separator are shown as the bytes they are, as C0 controls are.
    WriteBytes(dir / "bank", Header() + Sample("\xe6\x97\xa5\xe6\x9c\xac", Sound(1)) +
                                 Sample("e\xcc\x81", Sound(1)) +
                                 Sample("a\xc2\x85"
                                        "b",
                                        Sound(1)) +
                                 Sample("\xe2\x80\xae"
                                        "evil",
                                        Sound(1)) +
                                 Sample("x\xe2\x80\xa8y", Sound(1)) + End());
    const Result list = RunCommand(qorbank::ListCommand, {(dir / "bank").string()});
    ASSERT_EQ(list.status, 0) << list.err;
    // The widest name is the fourth: 12 columns of escapes and 4 letters, 16 in all. The first
    // name takes 4 columns from 6 bytes and the second 1 column from 3 bytes, so padding by bytes
    // or by code points would shift these rows.
    EXPECT_EQ(list.out, "#  name              frames  duration  bytes\n"
                        "1  \xe6\x97\xa5\xe6\x9c\xac                   1  0:00.000      4\n"
                        "2  e\xcc\x81                      1  0:00.000      4\n"
                        "3  a\\xc2\\x85b             1  0:00.000      4\n"
                        "4  \\xe2\\x80\\xaeevil       1  0:00.000      4\n"
                        "5  x\\xe2\\x80\\xa8y         1  0:00.000      4\n"
                        "total: 5 samples, 0:00.000, 20 bytes of sound\n");
    const Result json = RunCommand(qorbank::ListCommand, {"--json", (dir / "bank").string()});
    EXPECT_NE(json.out.find("\"name\":\"\\u202eevil\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\":\"x\\u2028y\""), std::string::npos) << json.out;
}

// The table rounds to the nearest millisecond and JSON to the nearest microsecond. The frame
// counts lie on both sides of half a millisecond and just below a full second and a full minute.
TEST(ListCommand, DurationsAreRounded) {
    struct RoundingCase {
        std::size_t frames;
        const char* duration; // as list shows it
        const char* seconds;  // as list --json gives it
    };
    // For the last case, seconds rounded apart from the minutes would give 0:60.000; the carry has
    // to reach the minutes.
    const RoundingCase cases[] = {
        {22, "0:00.000", "0.000499"},    // 0.4989 ms
        {23, "0:00.001", "0.000522"},    // 0.5215 ms
        {44099, "0:01.000", "0.999977"}, // a frame short of a second rounds up, carrying
        {44100 * 60 - 1, "1:00.000", "59.999977"},
    };
    for (const RoundingCase& c : cases) {
        SCOPED_TRACE(c.frames);
        TempDir dir;
        WriteBytes(dir / "bank", Header() + Sample("s", Sound(c.frames)) + End());
        const Result list = RunCommand(qorbank::ListCommand, {(dir / "bank").string()});
        // The spaces on both sides tie the match to a whole cell of the sample's row; the totals
        // line has a comma after its duration.
        EXPECT_NE(list.out.find(std::string("  ") + c.duration + "  "), std::string::npos)
            << list.out;
        // With a single sample the total must read the same as its row, carry included.
        EXPECT_NE(list.out.find(std::string("total: 1 sample, ") + c.duration), std::string::npos)
            << list.out;
        const Result json = RunCommand(qorbank::ListCommand, {"--json", (dir / "bank").string()});
        EXPECT_NE(json.out.find(std::string("\"duration\":") + c.seconds + ","), std::string::npos)
            << json.out;
    }
}

// Statuses rank 0, 1, 2, and the highest one is returned wherever its bank stands in the list. A
// bank that cannot be read does not stop those after it.
TEST(ReadingCommands, SeveralBanksEachInTurnWithTheWorstStatus) {
    TempDir dir;
    const Bytes whole = Header() + Sample("a", Sound(3)) + Sample("b", Sound(5)) + End();
    WriteBytes(dir / "one", whole);
    WriteBytes(dir / "two", Header() + Sample("c", Sound(44100)) + End());
    WriteBytes(dir / "cut", Bytes(whole.begin(), whole.end() - 20));
    const std::string one = (dir / "one").string();
    const std::string two = (dir / "two").string();
    const std::string cut = (dir / "cut").string();
    const std::string missing = (dir / "missing").string();
    // args needs at least two entries, since the trace below reads the first two.
    struct RunCase {
        Command command;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says; // in order on standard output
    };
    // Between tables there is an empty line, hence the \"\\n\\n\" before the second heading. An
    // unreadable bank still gets its heading from list, and with --json each bank is an object of
    // its own instead of an element of one array.
    const RunCase cases[] = {
        {qorbank::ListCommand,
         {one, two},
         0,
         {one + ":\n#", "total: 2 samples", "\n\n" + two + ":\n#", "total: 1 sample, 0:01.000"}},
        {qorbank::ListCommand, {one, cut}, 1, {one + ":\n", cut + ":\n", "total: 1 sample"}},
        {qorbank::ListCommand, {missing, one}, 2, {missing + ":\n", one + ":\n"}},
        {qorbank::ListCommand,
         {"--json", one, two},
         0,
         {"{\"bank\":\"" + one, "{\"bank\":\"" + two}},
        {qorbank::VerifyCommand,
         {one, two},
         0,
         {one + ": well-formed, 2 samples", two + ": well-formed, 1 sample"}},
        {qorbank::VerifyCommand, {cut, one}, 1, {cut + ": incomplete", one + ": well-formed"}},
        {qorbank::VerifyCommand, {one, missing, cut}, 2, {one + ": well-formed", cut + ": "}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result run = RunCommand(c.command, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::size_t at = 0;
        for (const std::string& text : c.says) {
            // The search starts from the previous match, so text that occurs only earlier does not
            // count. In the case of a whole and a cut bank, \"total: 1 sample\" must come after
            // the cut bank's heading.
            at = run.out.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " in order in:\n" << run.out;
        }
    }
    // Alone, a bank has no heading.
    EXPECT_EQ(RunCommand(qorbank::ListCommand, {one}).out.rfind("#  name", 0), 0u);
}

// Each case checks three things in turn: the sentence verify prints, the repair it offers, and
// that repair then delivers the number of samples offered.
TEST(VerifyCommand, ABankCutShortIsToldInWords) {
    TempDir dir;
    const Bytes three = Header() + Sample("a", Sound(3)) + Sample("b", Sound(5)) +
                        Sample("snare.wav", Sound(100)) + End();
    // Sample 3 begins after 26 + 16+17+28+16 + 16+17+36+16 bytes; its sound after 16+25+16 more.
    const std::size_t third = 26 + 77 + 85;
    // 245, the first byte of the sound itself, past its 16-byte head. Cutting 100 bytes further on
    // leaves 100 of 400 bytes, the 25% that verify reports.
    const std::size_t thirdSound = third + 16 + 25 + 16;
    const auto cut = [&](std::size_t size) {
        return Bytes(three.begin(), three.begin() + std::ptrdiff_t(size));
    };
    // whole is the number of samples complete before the cut, which is also what the repaired bank
    // must hold. It may be 0.
    struct CutCase {
        const char* label;
        Bytes bytes;
        const char* says;
        std::uint64_t whole;
    };
    const CutCase cases[] = {
        {"inside a sample's sound", cut(thirdSound + 100),
         "the bank ends inside sample 3 \"snare.wav\", with 25% of its sound, without its end "
         "record; samples 1 to 2 are whole.",
         2},
        {"inside a sample's name", cut(third + 20),
         "the bank ends inside sample 3, whose name is cut, without its end record; samples 1 "
         "to 2 are whole.",
         2},
        {"after a sample", cut(third), "the bank ends after sample 2, without its end record", 2},
        {"inside the end record", cut(three.size() - 4),
         "the bank ends inside its end record, after sample 3; samples 1 to 3 are whole.", 3},
        {"after the header", cut(26),
         "the bank ends after its header, without its end record; no sample is whole.", 0},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = dir / "bank";
        // The path is the same for every case: this replaces the bank that the previous turn
        // repaired in place.
        WriteBytes(path, c.bytes);
        // Must run before repair, which makes the file well-formed and leaves nothing incomplete
        // to report.
        const Result verify = RunCommand(qorbank::VerifyCommand, {path.string()});
        EXPECT_EQ(verify.status, 1);
        EXPECT_NE(verify.out.find(path.string() + ": incomplete: " + c.says), std::string::npos)
            << verify.out;
        // The command is quoted with the bank's path, and the count takes the singular for 1 only;
        // 0 is \"0 samples\".
        const std::string repair = "\"qorbank repair " + path.string() +
                                   "\" brings back every whole sample (" + std::to_string(c.whole) +
                                   (c.whole == 1 ? " sample" : " samples") + ")";
        EXPECT_NE(verify.out.find(repair), std::string::npos) << verify.out;
        // The words promise what repair does.
        EXPECT_EQ(RunCommand(qorbank::RepairCommand, {path.string()}).status, 0);
        // Read afresh from disk, so it is the repaired file that is judged. With a cut right after
        // the header, the result is a well-formed bank of no samples.
        bank::Layout layout;
        std::string error;
        ASSERT_TRUE(bank::ReadBank(path, layout, error));
        EXPECT_EQ(layout.verdict, bank::Verdict::WellFormed);
        EXPECT_EQ(layout.samples.size(), c.whole);
    }
}

// One bank for each verdict, since verify's JSON names the verdict in words that scripts compare
// literally.
TEST(VerifyCommand, JsonForScripts) {
    TempDir dir;
    const Bytes bank = Header() + Sample("a", Sound(3)) + Sample("b", Sound(5)) + End();
    WriteBytes(dir / "whole", bank);
    WriteBytes(dir / "cut", Bytes(bank.begin(), bank.end() - 20));
    // A record of tag 403 right after the header, where only a sample or the end record may come.
    // An end record does close the file, so it is damaged and not cut short.
    WriteBytes(dir / "damaged", Header() + Fixed(403) + End());
    struct JsonCase {
        const char* leaf;
        int status;
        const char* verdict;
        qint64 samples;
        qint64 tag; // of the record at the problem, or 0 for none
    };
    // The cut takes the end record and 4 bytes more, so the problem is the second sample's own end
    // record, tag 401, and one sample remains whole.
    const JsonCase cases[] = {
        {"whole", 0, "well-formed", 2, 0},
        {"cut", 1, "cut short", 1, 401},
        {"damaged", 1, "damaged", 0, 403},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.leaf);
        const Result verify =
            RunCommand(qorbank::VerifyCommand, {"--json", (dir / c.leaf).string()});
        EXPECT_EQ(verify.status, c.status);
        QJsonParseError parseError{};
        const QJsonObject root =
            QJsonDocument::fromJson(QByteArray::fromStdString(verify.out), &parseError).object();
        // Checked before any field, because a failed parse gives an empty object, whose missing
        // fields would read as false and 0.
        ASSERT_EQ(parseError.error, QJsonParseError::NoError) << verify.out;
        EXPECT_EQ(root["verdict"].toString().toStdString(), c.verdict);
        EXPECT_EQ(root["complete"].toBool(), c.status == 0);
        EXPECT_EQ(root["samples"].toInteger(), c.samples);
        EXPECT_EQ(root.contains("problem"), c.status != 0);
        // For the whole bank there is no problem object; Qt then yields an empty one and its tag
        // reads as 0, which is why 0 can stand for none.
        EXPECT_EQ(root["problem"].toObject()["tag"].toInteger(), c.tag);
    }
    // Words for people, numbers of tags for scripts only.
    const Result cut = RunCommand(qorbank::VerifyCommand, {"--json", (dir / "cut").string()});
    EXPECT_NE(cut.out.find("\"words\":\"the bank ends inside sample 2"), std::string::npos);
    // Nothing was written at this path. With --json the error goes to standard output as a field,
    // so a script that reads only that stream still learns of it.
    const Result missing = RunCommand(qorbank::VerifyCommand, {"--json", (dir / "none").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("\"error\":\"No such file or directory\""), std::string::npos);
}

} // namespace
