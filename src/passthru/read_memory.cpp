/*
 * Builds the read request and the reply filter, and sorts received records into positive, final
 * negative and pending replies. The three tests share one sender check and then look at the
 * service byte and, for negatives, the response code, so a record passes at most one of them. A
 * record that passes none is some other frame.
 */
#include "passthru/read_memory.h"

#include <string.h>

namespace {

void PutIdentifier(unsigned char *data, uint32_t identifier) {
    data[0] = (unsigned char)(identifier >> 24);
    data[1] = (unsigned char)(identifier >> 16);
    data[2] = (unsigned char)(identifier >> 8);
    data[3] = (unsigned char)identifier;
}

uint32_t RecordIdentifier(const PASSTHRU_MSG *record) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
    // overflow when shifted by 24. Bytes 00 00 07 E8 give 0x7E8.
    return (uint32_t)record->Data[0] << 24 | (uint32_t)record->Data[1] << 16 |
           (uint32_t)record->Data[2] << 8 | record->Data[3];
}

// A frame the ECU sent: from the reply identifier, and not one this side sent.
bool IsFromEcu(const PASSTHRU_MSG *record) {
    return (record->RxStatus & TX_MSG_TYPE) == 0 && RecordIdentifier(record) == kReplyCanId;
}

} // namespace

void BuildReadRequest(PASSTHRU_MSG *request, int32_t address, uint8_t size) {
    // Shifting the unsigned form keeps a negative address well defined; the top byte is dropped,
    // so 0xFFFF8000 goes out as FF 80 00.
    uint32_t bits = (uint32_t)address;
    request->ProtocolID = CAN;
    request->RxStatus = 0;
    request->TxFlags = 0;
    request->Timestamp = 0;
    request->DataSize = 12;
    request->ExtraDataIndex = 0;
    PutIdentifier(request->Data, kRequestCanId);
    request->Data[4] = 0x05; // single frame, five bytes follow
    request->Data[5] = kReadMemoryService;
    request->Data[6] = (unsigned char)(bits >> 16);
    request->Data[7] = (unsigned char)(bits >> 8);
    request->Data[8] = (unsigned char)bits;
    request->Data[9] = size;
    // The fill to eight CAN data bytes.
    request->Data[10] = 0;
    request->Data[11] = 0;
}

// The pending code is excluded here so that a caller goes on waiting for the final reply.
bool IsNegativeReadReply(const PASSTHRU_MSG *record) {
    return IsFromEcu(record) && record->Data[5] == kNegativeReply &&
           record->Data[6] == kReadMemoryService && record->Data[7] != kResponsePending;
}

bool IsResponsePending(const PASSTHRU_MSG *record) {
    return IsFromEcu(record) && record->Data[5] == kNegativeReply &&
           record->Data[6] == kReadMemoryService && record->Data[7] == kResponsePending;
}

bool DecodeReadReply(const PASSTHRU_MSG *record, uint32_t *rawValue) {
    if (!IsFromEcu(record) || record->Data[5] != kPositiveReadReply) {
        return false;
    }
    // The length byte counts the service byte too, so the value's size is one less: 3 means two
    // memory bytes.
    switch (record->Data[4]) {
    case 3: // two memory bytes
        *rawValue = (uint32_t)record->Data[6] * 256u + record->Data[7];
        break;
    case 2: // one memory byte
        *rawValue = record->Data[6];
        break;
    default: // still a positive reply; its value reads as 0
        *rawValue = 0;
        break;
    }
    return true;
}

void BuildReplyFilter(PASSTHRU_MSG *mask, PASSTHRU_MSG *pattern) {
    // Clearing both records first leaves their flags and unused data zero.
    memset(mask, 0, sizeof *mask);
    memset(pattern, 0, sizeof *pattern);
    mask->ProtocolID = CAN;
    mask->DataSize = 4;
    pattern->ProtocolID = CAN;
    pattern->DataSize = 4;
    // With all mask bits set, only an identifier equal to the pattern matches.
    PutIdentifier(mask->Data, kReplyIdMask);
    PutIdentifier(pattern->Data, kReplyCanId);
}
