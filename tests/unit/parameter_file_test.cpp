// ReadParameterStream and ReadParameterFile: config.txt's entry lines, the
// values carried from line to line, and where the file is looked for.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "params/parameter_file.h"
#include "params/parameter_table.h"
#include "test_support.h"

namespace {

// What one config line must become in the table, as the whole record rather than just the fields
// the line spells out: a field the line omits is listed here with its carried or default value.
struct Entry {
    std::string name;
    // Signed and uncut: -1 stays -1 and 0x1FF1234 keeps its top byte. Only the request bytes and
    // the printed message use the low 24 bits.
    int32_t address;
    // The size after reduction to eight bits, so a line with 258 expects 2, 256 expects 0 and -1
    // expects 255.
    int size;
    std::string expression;
    int32_t rate;
};

// One input text with everything reading it must produce. An empty entries list means the text
// adds nothing, and an empty printed string means the reader must stay silent.
struct StreamCase {
    const char *label;
    // A std::string rather than a C string, because some cases contain NUL bytes that must reach
    // the reader.
    std::string text;
    std::vector<Entry> entries;
    std::string printed; // on standard output
};

// GoogleTest finds this overload through the argument's namespace. It shows the label in failure
// messages, where some texts run to 100000 characters.
void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.label;
}

// An entry line with NUL bytes in its name, address and expression.
// A NUL ends the line's text: the fields after it keep the line before's
// values, and the rate its default.
const char kNulLine[] = "Prev:1B2:2:x,4,/:3\n"
                        "Na\0me:1\0"
                        "2:2:x\0,2,*\n"
                        "\0Lead:10:1:x:7\n"
                        "Expr:10:1:x\0,2,*:5\n"
                        "Next:20\n";

// Takes the character first and the count second, the reverse of the string constructor it calls.
std::string Repeat(char c, size_t count) {
    return std::string(count, c);
}

// The cases pin down the carrying rule: address, size and expression stay as the line before left
// them when a field is absent or does not parse, while the rate goes back to 1 on each line. Runs
// of colons count as one separator, so a field cannot be left blank to skip it. In
// "Load:1D6::x,2,/:4" the third field is "x,2,/", which is no number, so the size stays 2; the
// fourth is "4", which becomes the expression; no fifth is left, so the rate is 1.
std::vector<StreamCase> StreamCases() {
    const std::string longName = Repeat('N', 100000);
    // 5 + 99990 + 1 = 99996 characters without a colon, so it is a single field. The 254 that are
    // kept are "x,1,+" and 249 commas; the closing x is lost.
    const std::string longExpression = "x,1,+" + Repeat(',', 99990) + "x";
    // The name is carried too when a line's text is empty but the line is not: in the NUL case the
    // line starting with a NUL repeats "Na". A truly empty line adds no entry.
    return {
        {"Examples",
         "Coolant:1A0:1:x,40,-:5\nSpeed:0x1B2:2:x,4,/\nBoost:1C4:2\nLoad:1D6::x,2,/:4\n",
         {{"Coolant", 0x1A0, 1, "x,40,-", 5},
          {"Speed", 0x1B2, 2, "x,4,/", 1},
          {"Boost", 0x1C4, 2, "x,4,/", 1},
          {"Load", 0x1D6, 2, "4", 1}},
         ""},
        {"Empty", "", {}, ""},
        {"OnlyCommentsAndEmptyLines", "# one\n\n#two:1:2:x:3\n\r\n#\n\n", {}, ""},
        {"FirstLineDefaults", "Solo\n", {{"Solo", 0, 1, "x", 1}}, ""},
        {"FirstLineOfSeparatorsOnly", ":::\n", {{"", 0, 1, "x", 1}}, ""},
        {"FirstLineNumbersNotParsing", "A:zz:qq:\n", {{"A", 0, 1, "x", 1}}, ""},
        {"NumbersNotParsingKeepThePreviousValues",
         "A:10:2:x,2,*:3\nB:zz:qq:y:ww\n",
         {{"A", 0x10, 2, "x,2,*", 3}, {"B", 0x10, 2, "y", 1}},
         ""},
        {"RateIsOneOnEveryLine",
         "A:10:2:x:7\nB\n",
         {{"A", 0x10, 2, "x", 7}, {"B", 0x10, 2, "x", 1}},
         ""},
        {"SpaceThenHashIsAnEntry", " #x:10\n", {{" #x", 0x10, 1, "x", 1}}, ""},
        {"HashAfterTheFirstCharacterIsText",
         "Na#me:1#2:2:x,#:4\n",
         {{"Na#me", 0x1, 2, "x,#", 4}},
         ""},
        {"SpacesOnlyLineIsAnEntry",
         "A:10:2:x,2,*:3\n   \n",
         {{"A", 0x10, 2, "x,2,*", 3}, {"   ", 0x10, 2, "x,2,*", 1}},
         ""},
        {"LastLineWithoutLineEnd",
         "A:10\nB:20",
         {{"A", 0x10, 1, "x", 1}, {"B", 0x20, 1, "x", 1}},
         ""},
        {"HexPrefixesAndCase",
         "a:0xab\nb:0XAB\nc:ab\nd:AB\ne:0xAbC\nf: 1A0\ng:1a0zz\n",
         {{"a", 0xAB, 1, "x", 1},
          {"b", 0xAB, 1, "x", 1},
          {"c", 0xAB, 1, "x", 1},
          {"d", 0xAB, 1, "x", 1},
          {"e", 0xABC, 1, "x", 1},
          {"f", 0x1A0, 1, "x", 1},
          {"g", 0x1A0, 1, "x", 1}},
         ""},
        {"SizeKeepsItsLowEightBits",
         "a:1:258\nb:1:256\nc:1:-1\nd:1: 2\ne:1:2abc\n",
         {{"a", 1, 2, "x", 1},
          {"b", 1, 0, "x", 1},
          {"c", 1, 255, "x", 1},
          {"d", 1, 2, "x", 1},
          {"e", 1, 2, "x", 1}},
         ""},
        {"RatesZeroAndNegative",
         "a:1:1:x:0\nb:1:1:x:-1\nc:1:1:x: 12\n",
         {{"a", 1, 1, "x", 0}, {"b", 1, 1, "x", -1}, {"c", 1, 1, "x", 12}},
         ""},
        {"RunsOfSeparatorsCollapse",
         "::A:::10::2:::x,3,*:::3::\n",
         {{"A", 0x10, 2, "x,3,*", 3}},
         ""},
        {"FieldsAfterTheFifthIgnored",
         "A:10:2:x:3:99:more:and more\n",
         {{"A", 0x10, 2, "x", 3}},
         ""},
        {"WindowsLineEnds",
         "A:10:2:x,2,/:3\r\nB\r\n\r\n#c\r\nC:20\r\n",
         {{"A", 0x10, 2, "x,2,/", 3}, {"B", 0x10, 2, "x,2,/", 1}, {"C", 0x20, 2, "x,2,/", 1}},
         ""},
        {"CarriageReturnNotBeforeLineFeedIsText",
         "A\rB:10\nC\r\r\nD\r",
         {{"A\rB", 0x10, 1, "x", 1}, {"C\r", 0x10, 1, "x", 1}, {"D\r", 0x10, 1, "x", 1}},
         ""},
        {"NulBytesEndTheText",
         std::string(kNulLine, sizeof kNulLine - 1),
         {{"Prev", 0x1B2, 2, "x,4,/", 3},
          {"Na", 0x1B2, 2, "x,4,/", 1},
          {"Na", 0x1B2, 2, "x,4,/", 1},
          {"Expr", 0x10, 1, "x", 1},
          {"Next", 0x20, 1, "x", 1}},
         ""},
        // Ctrl+Z, the DOS end-of-file mark, ends the file wherever it stands.
        {"DosEndOfFileAfterTheLastLine", "A:10\r\n\x1A", {{"A", 0x10, 1, "x", 1}}, ""},
        {"DosEndOfFileBeforeMoreLines", "A:10\n\x1A\nB:20\n", {{"A", 0x10, 1, "x", 1}}, ""},
        {"DosEndOfFileEndsAnEntryLine", "A:10:1:x,2\x1A,*:3\nB\n", {{"A", 0x10, 1, "x,2", 1}}, ""},
        {"DosEndOfFileInAComment", "#c\x1A\nB:20\n", {}, ""},
        {"DosEndOfFileAlone", "\x1A", {}, ""},
        {"LongCommentIsOneLine",
         "#" + Repeat('c', 100000) + ":Fake:1:1\nA:10\n",
         {{"A", 0x10, 1, "x", 1}},
         ""},
        {"LongNameKeeps254Characters",
         longName + ":1B2:2:x,4,/:3\nNext\n",
         {{Repeat('N', 254), 0x1B2, 2, "x,4,/", 3}, {"Next", 0x1B2, 2, "x,4,/", 1}},
         ""},
        {"LongExpressionKeeps254Characters",
         "A:10:2:" + longExpression + ":6\n",
         {{"A", 0x10, 2, longExpression.substr(0, 254), 6}},
         ""},
        {"LongLineWithoutSeparatorsIsOneEntry",
         Repeat('z', 100000) + "\n",
         {{Repeat('z', 254), 0, 1, "x", 1}},
         ""},
        {"AddressAboveFFFFFF",
         "Boost:1FF1234:2\n",
         {{"Boost", 0x1FF1234, 2, "x", 1}},
         "Error: Address 1FF1234 of Boost is above FFFFFF: FF1234 is read\n"},
        {"AddressAboveFFFFFFCarriedToTheNextLine",
         "Boost:1000000\nNext\n",
         {{"Boost", 0x1000000, 1, "x", 1}, {"Next", 0x1000000, 1, "x", 1}},
         "Error: Address 1000000 of Boost is above FFFFFF: 000000 is read\n"
         "Error: Address 1000000 of Next is above FFFFFF: 000000 is read\n"},
        {"NegativeAddressIsAboveFFFFFF",
         "Neg:-1\n",
         {{"Neg", -1, 1, "x", 1}},
         "Error: Address FFFFFFFF of Neg is above FFFFFF: FFFFFF is read\n"},
        {"AddressFFFFFFIsNotReported", "Top:FFFFFF\n", {{"Top", 0xFFFFFF, 1, "x", 1}}, ""},
        {"AddressOfThirtyTwoBits",
         "Wide:FF001234\n",
         {{"Wide", (int32_t)0xFF001234, 1, "x", 1}},
         "Error: Address FF001234 of Wide is above FFFFFF: 001234 is read\n"},
    };
}

class ReadParameterStreamTest : public testing::TestWithParam<StreamCase> {};

// Runs once per case, each time on an empty table, so values carried between lines come from that
// case's text alone.
TEST_P(ReadParameterStreamTest, AddsOneParameterPerEntryLine) {
    const StreamCase &c = GetParam();
    FILE *stream = StreamWithText(c.text);
    ASSERT_NE(nullptr, stream);
    ParameterTable table = {nullptr, 0};
    // Capturing spans just the call, and it ends before the first check so that failure messages
    // are not swallowed with the reader's output.
    testing::internal::CaptureStdout();
    int result = ReadParameterStream(stream, &table);
    std::string printed = testing::internal::GetCapturedStdout();
    // The stream still belongs to the caller after reading, so the test closes it.
    fclose(stream);

    EXPECT_EQ(0, result);
    EXPECT_EQ(c.printed, printed);
    // A fatal check, since the loop below indexes the records by the expected count.
    ASSERT_EQ(c.entries.size(), (size_t)table.count);
    for (size_t i = 0; i < c.entries.size(); i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Entry &expected = c.entries[i];
        const LogParameter &got = table.records[i];
        EXPECT_EQ(expected.name, got.name);
        EXPECT_EQ(expected.address, got.address);
        EXPECT_EQ(expected.size, got.size);
        EXPECT_EQ(expected.expression, got.expression);
        EXPECT_EQ(expected.rate, got.rate);
        // A new record has had no reading yet, so its last value starts at zero.
        EXPECT_EQ(0.0, got.lastValue);
        // The request carries the low 24 bits of the address and the size.
        uint32_t address = (uint32_t)expected.address;
        // High byte first: 0x1FF1234 gives FF, 12, 34 in bytes 6 to 8, and its leading 1 is
        // dropped. An address of -1 gives FF in all three.
        EXPECT_EQ((address >> 16) & 0xFF, got.readRequest.Data[6]);
        EXPECT_EQ((address >> 8) & 0xFF, got.readRequest.Data[7]);
        EXPECT_EQ(address & 0xFF, got.readRequest.Data[8]);
        // One byte holds the size, which matches the eight bits kept from the line.
        EXPECT_EQ(expected.size, got.readRequest.Data[9]);
    }
    ReleaseParameterTable(&table);
}

// The prefix puts these tests in a suite called Lines/ReadParameterStreamTest, apart from the
// plain test below that uses the bare name and not the fixture.
INSTANTIATE_TEST_SUITE_P(Lines, ReadParameterStreamTest, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase> &info) {
                             // Labels become part of the test names, so they must be unique and
                             // use only letters, digits and underscores.
                             return std::string(info.param.label);
                         });

// Reading adds after existing records: the one put in by hand keeps index 0 and the line from the
// stream lands at index 1.
TEST(ReadParameterStreamTest, AppendsToATableAlreadyFilled) {
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "First", 1, 1, "x", 1));
    FILE *stream = StreamWithText("Second:2\n");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(0, ReadParameterStream(stream, &table));
    fclose(stream);
    ASSERT_EQ(2u, table.count);
    EXPECT_STREQ("First", table.records[0].name);
    EXPECT_STREQ("Second", table.records[1].name);
    ReleaseParameterTable(&table);
}

// ReadParameterFile, in a fresh folder "work" whose parent is a fresh folder too.
class ReadParameterFileTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test looks for config.txt in a
    // folder that was not made.
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        ASSERT_EQ(0, mkdir(root_.At("work").c_str(), 0700));
    }
    std::string Work(const std::string &name) {
        return root_.At("work/" + name);
    }
    std::string Parent(const std::string &name) {
        return root_.At(name);
    }

    // As a fixture member it outlives the working directory object local to each test body, which
    // is destroyed first.
    TempFolder root_;
};

TEST_F(ReadParameterFileTest, ReadsConfigInTheWorkingDirectory) {
    WriteFileBytes(Work("config.txt"), "Here:10:2:x,2,/:3\n");
    // ReadParameterFile takes no path, so the current directory decides what it finds. The object
    // needs a name: a temporary would be destroyed at the end of this statement, before the call.
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(0, ReadParameterFile(&table));
    ASSERT_EQ(1u, table.count);
    EXPECT_STREQ("Here", table.records[0].name);
    EXPECT_EQ(3, table.records[0].rate);
    ReleaseParameterTable(&table);
}

// The count of one also shows that the two files are not merged.
TEST_F(ReadParameterFileTest, PrefersTheWorkingDirectoryToItsParent) {
    WriteFileBytes(Work("config.txt"), "Here\n");
    WriteFileBytes(Parent("config.txt"), "Parent\n");
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(0, ReadParameterFile(&table));
    ASSERT_EQ(1u, table.count);
    EXPECT_STREQ("Here", table.records[0].name);
    ReleaseParameterTable(&table);
}

// Two lines in the parent's file show that it is read through, not just found.
TEST_F(ReadParameterFileTest, ReadsConfigInTheParentWhenTheWorkingDirectoryHasNone) {
    WriteFileBytes(Parent("config.txt"), "Parent:1A0\nOther:1B2\n");
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(0, ReadParameterFile(&table));
    ASSERT_EQ(2u, table.count);
    EXPECT_STREQ("Parent", table.records[0].name);
    EXPECT_STREQ("Other", table.records[1].name);
    ReleaseParameterTable(&table);
}

// An empty file counts as found. Falling back to the parent would give one entry instead of none.
// With nothing added the records pointer stays null, so there is nothing to release.
TEST_F(ReadParameterFileTest, AnEmptyFileIsRead) {
    WriteFileBytes(Work("config.txt"), "");
    WriteFileBytes(Parent("config.txt"), "Parent\n");
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(0, ReadParameterFile(&table));
    EXPECT_EQ(0u, table.count);
    EXPECT_EQ(nullptr, table.records);
}

// The table starts with a record so that clearing or rebuilding it would show. The missing file is
// reported by the return value alone, with nothing printed.
TEST_F(ReadParameterFileTest, NeitherFileLeavesTheTableUntouched) {
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "Kept", 5, 2, "x,2,*", 4));
    // Kept to compare the pointer itself, which catches a reallocation that equal contents would
    // hide.
    LogParameter *records = table.records;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kParameterFileMissing, ReadParameterFile(&table));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, kParameterFileMissing);
    EXPECT_EQ(records, table.records);
    ASSERT_EQ(1u, table.count);
    EXPECT_STREQ("Kept", table.records[0].name);
    ReleaseParameterTable(&table);
}

// On Linux fopen can open a directory for reading and only the read fails, so a successful open
// alone does not prove there is a file to use.
TEST_F(ReadParameterFileTest, AFolderNamedConfigTxtIsPassedOverForTheParent) {
    ASSERT_EQ(0, mkdir(Work("config.txt").c_str(), 0700));
    WriteFileBytes(Parent("config.txt"), "Parent\n");
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(0, ReadParameterFile(&table));
    ASSERT_EQ(1u, table.count);
    EXPECT_STREQ("Parent", table.records[0].name);
    ReleaseParameterTable(&table);
}

// Relies on a file system that tells upper from lower case; on one that does not, Config.txt would
// be found as config.txt.
TEST_F(ReadParameterFileTest, ANameOtherThanConfigTxtIsNotRead) {
    WriteFileBytes(Work("Config.txt"), "Upper\n");
    WriteFileBytes(Work("config.txt.bak"), "Backup\n");
    WorkingDirectory cwd(root_.At("work"));
    ParameterTable table = {nullptr, 0};
    EXPECT_EQ(kParameterFileMissing, ReadParameterFile(&table));
    EXPECT_EQ(0u, table.count);
}

} // namespace
