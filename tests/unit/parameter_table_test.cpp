// AddParameter: the table of parameters.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "params/parameter_table.h"

namespace {

// The table starts empty, with no storage, and the first add must allocate it. Braces that name
// only the first two members leave the rest zero, so the capacity starts at 0, equal to the count.
TEST(AddParameterTest, StoresTheFieldsAndStartsAtZero) {
    ParameterTable table = {nullptr, 0};
    // An assertion rather than an expectation: if the add failed, there would be no records[0] for
    // the lines below to read.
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

// The table is a plain list in the order of the calls: nothing is sorted, and the third add
// repeats the first in full yet gets its own record.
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
    // Data[8] is the low byte of the address in the request, so each record must carry a request
    // built from its own address: 0x20 here, 0x10 for the third.
    EXPECT_EQ(0x20, table.records[1].readRequest.Data[8]);
    EXPECT_EQ(0x10, table.records[2].readRequest.Data[8]);
    ReleaseParameterTable(&table);
}

TEST(AddParameterTest, CopiesTheTexts) {
    char name[] = "Speed";
    char expression[] = "x,4,/";
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, name, 0x1B2, 2, expression, 1));
    // The new texts are as long as the old ones, so they fit the arrays. A table that kept the
    // callers' pointers would now show "Other" and "x,9,*".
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
    // The cases surround the limit: 254 characters are kept whole, while 255 loses just its last
    // one and 1000 loses 746. The add still returns 0, so a cut text is not reported as a failure.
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
    // {5, 6} fills the last free slot, which must not grow the table yet; {6, 6} is the same table
    // one record later, which must.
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
        // realloc may have moved the block, so the old pointer is dead from here on. The capacity
        // is at least the count in each case, so the records added so far survive.
        table.records = (LogParameter *)exact;
        table.capacity = c.capacity;
        ASSERT_EQ(0, AddParameter(&table, "Q", 0x40, 2, "x", 1));
        EXPECT_EQ(c.count + 1, table.count);
        EXPECT_GE(table.capacity, table.count);
        // Growth is judged by the capacity and not by the pointer, because a reallocation may
        // extend a block in place and return the same address.
        EXPECT_EQ(c.moves, table.capacity != c.capacity);
        EXPECT_STREQ("Q", table.records[c.count].name);
        EXPECT_EQ(0x40, table.records[c.count].readRequest.Data[8]);
        // The addresses were set to 0, 1, 2 and so on, so a record lost or shifted by the growth
        // shows up here.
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
    // Count and capacity are equal, so the table looks full and the add has to grow it. Doubling
    // 0x80000000 gives 2 to the power 32, which wraps to 0 in 32 bits.
    ParameterTable table = {&one, 0x80000000u};
    table.capacity = 0x80000000u;
    EXPECT_EQ(-1, AddParameter(&table, "P", 1, 1, "x", 1));
    // The records pointer leads to a local variable, not to heap storage, so it must come back
    // unchanged, and the table must not be released at the end of this test.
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
