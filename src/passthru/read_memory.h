// The ECU's read-memory-by-address service, as J2534 CAN records: what the
// logger sends, what it accepts as a reply, and the receive filter that lets
// only replies in. Pure functions over PASSTHRU_MSG: no I/O, no globals, no
// allocation.
//
// A CAN record's Data holds the identifier in four bytes, most significant
// first, then the frame's eight data bytes; DataSize counts both.
//
// Request to 0x7E0: a single frame of five bytes, service 0x23, the address's
// low 24 bits most significant first, the size, and two bytes of zero fill.
// Address 0x123456, size 2:
//     00 00 07 E0  05 23 12 34 56 02 00 00                     (DataSize 12)
//
// Positive reply from 0x7E8: the length byte (the service byte and the memory
// bytes that follow it), service 0x63, the memory bytes, most significant
// first. Two bytes, one byte, and any other length byte:
//     00 00 07 E8  03 63 01 2C ...   raw value 300
//     00 00 07 E8  02 63 2A ...      raw value 42
//     00 00 07 E8  04 63 ...         raw value 0 (still a positive reply)
// Negative reply from 0x7E8: 03 7F 23 and the response code. The code 78
// (response pending) says that the reply is still to come, so it ends no
// exchange.
// Not replies: another service byte (the request echoed), any other identifier (all four bytes
// compared, so the 29-bit 18 DA 07 E8 is another sender), and a record whose RxStatus has
// TX_MSG_TYPE (a frame this side sent, handed back as a transmit echo or indication).
//
// Receive filter: a pass filter on the four identifier bytes,
//     mask    FF FF FF FF                                      (DataSize 4)
//     pattern 00 00 07 E8                                      (DataSize 4)
#pragma once

#include <stdint.h>

#include "j2534/j2534.h"

// The ECU listens on this identifier and answers on the request's plus 8.
const uint32_t kRequestCanId = 0x7E0;
const uint32_t kReplyCanId = 0x7E8;
// Service of the request, and of its positive reply (the request's | 0x40).
const unsigned char kReadMemoryService = 0x23;
const unsigned char kPositiveReadReply = 0x63;
const unsigned char kNegativeReply = 0x7F;
const unsigned char kResponsePending = 0x78;
// The request's address field holds 24 bits.
const int32_t kAddressMax = 0xFFFFFF;
// Every identifier bit is compared by the receive filter.
const uint32_t kReplyIdMask = 0xFFFFFFFF;

// Fills the request's header fields (ProtocolID CAN, DataSize 12, the others
// 0) and its 12 data bytes for the address's low 24 bits and size. Data past
// DataSize is left as it is.
void BuildReadRequest(PASSTHRU_MSG *request, int32_t address, uint8_t size);

// Whether a received record is a positive reply from the ECU; its raw value
// (at most 65535) when it is, rawValue untouched otherwise. Only RxStatus and
// Data[0] to Data[7] are looked at: a driver that does not apply the filter
// hands back other ECUs' frames too, and DataSize is not trusted.
bool DecodeReadReply(const PASSTHRU_MSG *record, uint32_t *rawValue);

// Whether a received record is the ECU's final negative reply to a read
// request: from the reply identifier, 7F 23 and any code but 78.
bool IsNegativeReadReply(const PASSTHRU_MSG *record);

// Whether a received record is the ECU's response pending to a read request
// (7F 23 78): the final reply is still to come.
bool IsResponsePending(const PASSTHRU_MSG *record);

// The pass filter's mask and pattern records, whole (all else zero).
void BuildReplyFilter(PASSTHRU_MSG *mask, PASSTHRU_MSG *pattern);
