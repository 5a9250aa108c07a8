// The read-memory service: the 12-byte request a parameter gets, and the
// decoding of a received record as a positive reply.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "fake_passthru.h"
#include "params/parameter_table.h"
#include "passthru/read_memory.h"

namespace {

// One parameter and the request bytes that depend on it. The address is split with its highest
// byte first into Data[6] to Data[8], and the size goes unchanged into Data[9].
struct RequestCase {
    const char *label;
    // Signed, so -1 is a possible input; its low 24 bits are all ones, which gives FF FF FF in the
    // request.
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

// GoogleTest finds this through the namespace of the type and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const RequestCase &c, std::ostream *os) {
    *os << c.label;
}

class ReadRequestTest : public testing::TestWithParam<RequestCase> {};

// The request is checked as AddParameter stores it in the record, so this covers both the layout
// of the frame and its being built during the add.
TEST_P(ReadRequestTest, BuildsTheTwelveByteFrame) {
    const RequestCase &c = GetParam();
    ParameterTable table = {nullptr, 0};
    ASSERT_EQ(0, AddParameter(&table, "Name", c.address, c.size, "x", 1));
    ASSERT_EQ(1u, table.count);
    // A reference into the table's own storage: it is good only until the table grows or is
    // released, so the release stays last.
    const PASSTHRU_MSG &request = table.records[0].readRequest;

    EXPECT_EQ(5ul, request.ProtocolID);
    EXPECT_EQ(0ul, request.RxStatus);
    EXPECT_EQ(0ul, request.TxFlags);
    EXPECT_EQ(0ul, request.Timestamp);
    EXPECT_EQ(12ul, request.DataSize);
    EXPECT_EQ(0ul, request.ExtraDataIndex);

    // Four identifier bytes, highest first, make 0x7E0. The 0x05 counts the bytes that follow and
    // matter: the service 0x23, three address bytes and the size. Two zero bytes fill up the
    // twelve.
    const unsigned char expected[12] = {0x00,    0x00,    0x07,    0xE0,   0x05, 0x23,
                                        c.byte6, c.byte7, c.byte8, c.size, 0x00, 0x00};
    for (size_t i = 0; i < sizeof expected; i++) {
        SCOPED_TRACE("Data byte " + std::to_string(i));
        EXPECT_EQ(expected[i], request.Data[i]);
    }
    // Counting the stray bytes gives one failure for the whole rest of the buffer instead of one
    // for each byte.
    size_t nonZero = 0;
    for (size_t i = sizeof expected; i < PASSTHRU_DATA_SIZE; i++) {
        nonZero += request.Data[i] != 0;
    }
    EXPECT_EQ(0u, nonZero) << "bytes after the twelfth are not all zero";

    // Only the request drops the bits above 24. The record keeps the address as given, so
    // 0x1FF1234 stays 0x1FF1234 here while the frame carries FF 12 34.
    EXPECT_EQ(c.address, table.records[0].address);
    EXPECT_EQ(c.size, table.records[0].size);
    ReleaseParameterTable(&table);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ReadRequestTest, testing::ValuesIn(kRequestCases),
                         [](const testing::TestParamInfo<RequestCase> &info) {
                             // The label becomes part of the test's name, so labels must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.label);
                         });

// A reply as four bytes from Data[4] on. The length counts the service byte too: 3 means a
// two-byte value, highest byte first, and 2 means one byte.
struct DecodeCase {
    const char *label;
    unsigned char length;        // Data[4]
    unsigned char service;       // Data[5]
    unsigned char first, second; // Data[6], Data[7]
    bool positive;
    uint32_t raw;
};

// The service byte alone decides whether these replies are positive. With 0x63 and a length other
// than 2 or 3 the reply still counts, with the value 0, so a caller cannot tell it from a real
// zero.
const DecodeCase kDecodeCases[] = {
    {"TwoBytes", 3, 0x63, 0x12, 0x34, true, 0x1234},
    {"TwoBytesLargest", 3, 0x63, 0xFF, 0xFF, true, 65535},
    {"TwoBytesZero", 3, 0x63, 0x00, 0x00, true, 0},
    {"OneByte", 2, 0x63, 0xAB, 0xCD, true, 0xAB},
    {"LengthZero", 0, 0x63, 0x12, 0x34, true, 0},
    {"LengthOne", 1, 0x63, 0x12, 0x34, true, 0},
    {"LengthFour", 4, 0x63, 0x12, 0x34, true, 0},
    {"LengthFF", 0xFF, 0x63, 0x12, 0x34, true, 0},
    {"NegativeReply", 3, 0x7F, 0x23, 0x31, false, 0},
    {"RequestEchoed", 5, 0x23, 0x12, 0x34, false, 0},
    {"OtherService", 3, 0x62, 0x12, 0x34, false, 0},
    {"ServiceZero", 3, 0x00, 0x12, 0x34, false, 0},
};

void PrintTo(const DecodeCase &c, std::ostream *os) {
    *os << c.label;
}

class DecodeReadReplyTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReadReplyTest, TellsAPositiveReplyAndItsValue) {
    const DecodeCase &c = GetParam();
    PASSTHRU_MSG record = ReplyRecord({c.length, c.service, c.first, c.second});
    // A marker that no case expects as a value: when the record is rejected, the caller's variable
    // must still hold it, which shows that nothing was written.
    const uint32_t untouched = 0xDEADBEEF;
    uint32_t raw = untouched;
    EXPECT_EQ(c.positive, DecodeReadReply(&record, &raw));
    EXPECT_EQ(c.positive ? c.raw : untouched, raw);
}

INSTANTIATE_TEST_SUITE_P(Replies, DecodeReadReplyTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase> &info) {
                             return std::string(info.param.label);
                         });

// Only the sender and the kind of record count besides bytes 4 to 7: a
// driver that does not apply the filter hands back other ECUs' frames, and a
// driver may hand back a record for each frame it sent.
TEST(DecodeReadReplyTest, TakesOnlyReceivedRecordsFromTheReplyIdentifier) {
    struct SenderCase {
        const char *label;
        // The identifier as it lies in Data[0] to Data[3], highest byte first. All four bytes
        // count, so 0x18DA07E8 is refused although it ends in 07 E8.
        unsigned char id[4];
        unsigned long rxStatus;
        bool positive;
    };
    // The statuses differ in their lowest bit, the one TX_MSG_TYPE stands for: 0x102 has it clear
    // and passes, 0x09 has it set and is refused.
    const SenderCase cases[] = {
        {"reply identifier", {0x00, 0x00, 0x07, 0xE8}, 0x00, true},
        {"other RxStatus bits", {0x00, 0x00, 0x07, 0xE8}, 0x102, true},
        {"one above", {0x00, 0x00, 0x07, 0xE9}, 0x00, false},
        {"request identifier", {0x00, 0x00, 0x07, 0xE0}, 0x00, false},
        {"another ECU", {0x00, 0x00, 0x01, 0x00}, 0x00, false},
        {"29-bit, low bits 7E8", {0x18, 0xDA, 0x07, 0xE8}, 0x00, false},
        {"high byte set", {0x80, 0x00, 0x07, 0xE8}, 0x00, false},
        {"transmit echo", {0x00, 0x00, 0x07, 0xE8}, TX_MSG_TYPE, false},
        {"transmit done", {0x00, 0x00, 0x07, 0xE8}, 0x09, false},
    };
    for (const SenderCase &c : cases) {
        SCOPED_TRACE(c.label);
        PASSTHRU_MSG record;
        // Everything not compared holds nonsense.
        memset(&record, 0xEE, sizeof record);
        // The fields that count are written after the fill, which would otherwise overwrite them.
        memcpy(record.Data, c.id, 4);
        record.Data[4] = 3;
        record.Data[5] = 0x63;
        record.Data[6] = 0x01;
        record.Data[7] = 0x02;
        // An odd protocol and a size of 0 must not matter: the decoder goes by the identifier, the
        // status and bytes 4 to 7.
        record.ProtocolID = 99;
        record.DataSize = 0;
        record.RxStatus = c.rxStatus;
        uint32_t raw = 0;
        EXPECT_EQ(c.positive, DecodeReadReply(&record, &raw));
        // Length 3 with the bytes 01 02 gives 0x0102; a refused record leaves the 0 set above.
        EXPECT_EQ(c.positive ? 0x0102u : 0u, raw);
    }
}

} // namespace
