// AddParameter and the 12-byte read request it builds.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "params/parameter_table.h"

namespace {

struct RequestCase {
    const char *label;
    int32_t address;
    uint8_t size;
    unsigned char byte6, byte7, byte8;
};

const RequestCase kRequestCases[] = {
    {"FF1234", 0xFF1234, 1, 0xFF, 0x12, 0x34},
    {"012345", 0x012345, 2, 0x01, 0x23, 0x45},
    {"1234", 0x1234, 2, 0x00, 0x12, 0x34},
    {"zero", 0, 0, 0x00, 0x00, 0x00},
    {"FFFFFF", 0xFFFFFF, 255, 0xFF, 0xFF, 0xFF},
    // Above 24 bits: the request keeps the low 24 bits.
    {"1FF1234", 0x1FF1234, 2, 0xFF, 0x12, 0x34},
    {"1000000", 0x1000000, 1, 0x00, 0x00, 0x00},
    {"negative", -1, 1, 0xFF, 0xFF, 0xFF},
};

void PrintTo(const RequestCase &c, std::ostream *os) {
    *os << c.label;
}

class ReadRequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(ReadRequestTest, BuildsTheTwelveByteFrame) {
    const RequestCase &c = GetParam();
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "Name", c.address, c.size, "x", 1));
    ASSERT_EQ(1u, table.count);
    const PASSTHRU_MSG &request = table.records[0].ReadRequest;

    EXPECT_EQ(5ul, request.ProtocolID);
    EXPECT_EQ(0ul, request.RxStatus);
    EXPECT_EQ(0ul, request.TxFlags);
    EXPECT_EQ(0ul, request.Timestamp);
    EXPECT_EQ(12ul, request.DataSize);
    EXPECT_EQ(0ul, request.ExtraDataIndex);

    const unsigned char expected[12] = {0x00,    0x00,    0x07,    0xE0,   0x05, 0x23,
                                        c.byte6, c.byte7, c.byte8, c.size, 0x00, 0x00};
    for (size_t i = 0; i < sizeof expected; i++) {
        SCOPED_TRACE("Data byte " + std::to_string(i));
        EXPECT_EQ(expected[i], request.Data[i]);
    }
    size_t nonZero = 0;
    for (size_t i = sizeof expected; i < PASSTHRU_DATA_SIZE; i++) {
        nonZero += request.Data[i] != 0;
    }
    EXPECT_EQ(0u, nonZero) << "bytes after the twelfth are not all zero";

    EXPECT_EQ(c.address, table.records[0].address);
    EXPECT_EQ(c.size, table.records[0].size);
    ReleaseParameterTable(&table);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ReadRequestTest, testing::ValuesIn(kRequestCases),
                         [](const testing::TestParamInfo<RequestCase> &info) {
                             return std::string(info.param.label);
                         });

TEST(AddParameterTest, StoresTheFieldsAndStartsAtZero) {
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "Coolant", 0x1A0, 1, "x,40,-", 5));
    const LogParameter &added = table.records[0];
    EXPECT_STREQ("Coolant", added.name);
    EXPECT_EQ(0x1A0, added.address);
    EXPECT_EQ(1, added.size);
    EXPECT_STREQ("x,40,-", added.expression);
    EXPECT_EQ(5, added.rate);
    EXPECT_EQ(0.0, added.lastValue);
    ReleaseParameterTable(&table);
}

TEST(AddParameterTest, KeepsTheFileOrderAndDuplicates) {
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "A", 0x10, 1, "x", 1));
    ASSERT_EQ(0, AddParameter(&table, "B", 0x20, 2, "x,2,/", 3));
    ASSERT_EQ(0, AddParameter(&table, "A", 0x10, 1, "x", 1));
    ASSERT_EQ(3u, table.count);
    EXPECT_STREQ("A", table.records[0].name);
    EXPECT_STREQ("B", table.records[1].name);
    EXPECT_STREQ("A", table.records[2].name);
    EXPECT_EQ(0x20, table.records[1].address);
    EXPECT_EQ(0x20, table.records[1].ReadRequest.Data[8]);
    EXPECT_EQ(0x10, table.records[2].ReadRequest.Data[8]);
    ReleaseParameterTable(&table);
}

TEST(AddParameterTest, CopiesTheTexts) {
    char name[] = "Speed";
    char expression[] = "x,4,/";
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, name, 0x1B2, 2, expression, 1));
    strcpy(name, "Other");
    strcpy(expression, "x,9,*");
    EXPECT_STREQ("Speed", table.records[0].name);
    EXPECT_STREQ("x,4,/", table.records[0].expression);
    ReleaseParameterTable(&table);
}

TEST(AddParameterTest, KeepsAtMost254CharactersOfEachText) {
    struct TextCase {
        size_t length;
        size_t kept;
    };
    const TextCase cases[] = {{0, 0}, {1, 1}, {253, 253}, {254, 254}, {255, 254}, {1000, 254}};
    for (const TextCase &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string name(c.length, 'n');
        std::string expression(c.length, 'e');
        ParameterTable table = {nullptr, 0};
        ASSERT_EQ(0, AddParameter(&table, name.c_str(), 1, 1, expression.c_str(), 1));
        EXPECT_EQ(std::string(c.kept, 'n'), table.records[0].name);
        EXPECT_EQ(std::string(c.kept, 'e'), table.records[0].expression);
        ReleaseParameterTable(&table);
    }
}

// The table grows when its count reaches its capacity, however it was built:
// a full table made elsewhere grows, one with room left keeps its storage.
TEST(AddParameterTest, GrowsOnlyAFullTable) {
    struct GrowCase {
        uint32_t count;
        uint32_t capacity;
        bool moves;
    };
    const GrowCase cases[] = {{3, 3, true}, {3, 8, false}, {5, 6, false}, {6, 6, true}};
    for (const GrowCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.capacity));
        ParameterTable table = {nullptr, 0};
        for (uint32_t i = 0; i < c.count; i++) {
            ASSERT_EQ(0, AddParameter(&table, "P", (int32_t)i, 1, "x", 1));
        }
        // Storage of exactly the capacity, so that a write past it is seen.
        void *exact = realloc(table.records, c.capacity * sizeof(LogParameter));
        ASSERT_NE(nullptr, exact);
        table.records = (LogParameter *)exact;
        table.capacity = c.capacity;
        ASSERT_EQ(0, AddParameter(&table, "Q", 0x40, 2, "x", 1));
        EXPECT_EQ(c.count + 1, table.count);
        EXPECT_GE(table.capacity, table.count);
        EXPECT_EQ(c.moves, table.capacity != c.capacity);
        EXPECT_STREQ("Q", table.records[c.count].name);
        EXPECT_EQ(0x40, table.records[c.count].ReadRequest.Data[8]);
        for (uint32_t i = 0; i < c.count; i++) {
            EXPECT_EQ((int32_t)i, table.records[i].address);
        }
        ReleaseParameterTable(&table);
    }
}

// A count whose doubled capacity a 32-bit count cannot hold is refused
// before anything is allocated, and the table is left as it was.
TEST(AddParameterTest, RefusesToGrowPastWhatItsCountHolds) {
    LogParameter one;
    ParameterTable table = {&one, 0x80000000u};
    table.capacity = 0x80000000u;
    EXPECT_EQ(-1, AddParameter(&table, "P", 1, 1, "x", 1));
    EXPECT_EQ(&one, table.records);
    EXPECT_EQ(0x80000000u, table.count);
    EXPECT_EQ(0x80000000u, table.capacity);
}

TEST(ReleaseParameterTableTest, EmptiesTheTable) {
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "A", 1, 1, "x", 1));
    ReleaseParameterTable(&table);
    EXPECT_EQ(nullptr, table.records);
    EXPECT_EQ(0u, table.count);
    // Released twice, and an empty table released, stay harmless.
    ReleaseParameterTable(&table);
    EXPECT_EQ(0u, table.count);
}

} // namespace
