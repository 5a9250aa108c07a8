#include "params/parameter_table.h"

#include <stdlib.h>
#include <string.h>

static void CopyText(char *target, const char *source) {
    size_t length = strnlen(source, kParameterTextMax);
    memcpy(target, source, length);
    target[length] = '\0';
}

static void BuildReadRequest(PASSTHRU_MSG *request, int32_t address, uint8_t size) {
    uint32_t bits = (uint32_t)address;
    request->ProtocolID = CAN;
    request->DataSize = 12;
    request->Data[0] = (unsigned char)(kRequestCanId >> 24);
    request->Data[1] = (unsigned char)(kRequestCanId >> 16);
    request->Data[2] = (unsigned char)(kRequestCanId >> 8);
    request->Data[3] = (unsigned char)kRequestCanId;
    request->Data[4] = 0x05; // single frame, five bytes follow
    request->Data[5] = kReadMemoryService;
    request->Data[6] = (unsigned char)(bits >> 16);
    request->Data[7] = (unsigned char)(bits >> 8);
    request->Data[8] = (unsigned char)bits;
    request->Data[9] = size;
    // Bytes 10 and 11 stay zero: the fill to eight CAN data bytes.
}

int AddParameter(ParameterTable *table, const char *name, int32_t address, uint8_t size,
                 const char *expression, int32_t rate) {
    // The storage doubles whenever the count reaches a power of two, so a long
    // file costs a few reallocations rather than one per entry.
    uint32_t count = table->count;
    if ((count & (count - 1)) == 0) {
        size_t capacity = count == 0 ? 1 : (size_t)count * 2;
        void *grown = realloc(table->records, capacity * sizeof(LogParameter));
        if (grown == nullptr) {
            return -1;
        }
        table->records = (LogParameter *)grown;
    }
    LogParameter *added = &table->records[table->count];
    memset(added, 0, sizeof *added);
    BuildReadRequest(&added->ReadRequest, address, size);
    added->address = address;
    added->size = size;
    CopyText(added->expression, expression);
    CopyText(added->name, name);
    added->rate = rate;
    added->lastValue = 0.0;
    table->count += 1;
    return 0;
}

void ReleaseParameterTable(ParameterTable *table) {
    free(table->records);
    table->records = nullptr;
    table->count = 0;
}
