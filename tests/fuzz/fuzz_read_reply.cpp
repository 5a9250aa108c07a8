// Arbitrary received records: a record is a positive reply exactly when it
// was received (RxStatus bit 0 clear), from identifier 0x7E8 (data bytes 0
// to 3), and data byte 5 is 0x63; its raw value follows the length byte (3: bytes 6 and
// 7, most significant first; 2: byte 6; otherwise 0), never above 65535. A negative
// reply is final or a response pending, never both.
//
// Input layout: the record's bytes in memory order (the six header fields,
// then Data); a short input leaves the rest of the record zero.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"
#include "passthru/read_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A block of exactly one record, so that ASan sees any read past it.
    PASSTHRU_MSG *record = (PASSTHRU_MSG *)calloc(1, sizeof(PASSTHRU_MSG));
    FUZZ_REQUIRE(record != nullptr);
    memcpy(record, data, size < sizeof(PASSTHRU_MSG) ? size : sizeof(PASSTHRU_MSG));

    uint32_t raw = 0xFFFFFFFFu;
    bool positive = DecodeReadReply(record, &raw);

    bool fromEcu = (record->RxStatus & 1u) == 0 && record->Data[0] == 0x00 &&
                   record->Data[1] == 0x00 && record->Data[2] == 0x07 && record->Data[3] == 0xE8;
    FUZZ_REQUIRE(positive == (fromEcu && record->Data[5] == 0x63));
    if (positive) {
        uint32_t expected = 0;
        if (record->Data[4] == 3) {
            expected = record->Data[6] * 256u + record->Data[7];
        } else if (record->Data[4] == 2) {
            expected = record->Data[6];
        }
        FUZZ_REQUIRE(raw <= 65535u);
        FUZZ_REQUIRE(raw == expected);
    }

    // A negative reply is final or "wait" (7F 23 78), never both, and never
    // a positive one.
    bool negative = IsNegativeReadReply(record);
    bool pending = IsResponsePending(record);
    bool negativeBytes = fromEcu && record->Data[5] == 0x7F && record->Data[6] == 0x23;
    FUZZ_REQUIRE(negative == (negativeBytes && record->Data[7] != 0x78));
    FUZZ_REQUIRE(pending == (negativeBytes && record->Data[7] == 0x78));
    FUZZ_REQUIRE(!(positive && (negative || pending)));

    free(record);
    return 0;
}
