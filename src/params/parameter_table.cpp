/*
 * Appends parameter records to a growing array and frees it. An append makes room, fills the next
 * free record and counts it last, so a failed one changes nothing. Growth may move the array, so
 * record pointers don't outlast an append.
 */
#include "params/parameter_table.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void CopyText(char *target, const char *source) {
    // A longer text is cut at 254 characters, which puts the terminator at index 254, the
    // expression field's last byte.
    size_t length = strnlen(source, kParameterTextMax);
    memcpy(target, source, length);
    target[length] = '\0';
}

int AddParameter(ParameterTable *table, const char *name, int32_t address, uint8_t size,
                 const char *expression, int32_t rate) {
    // The storage doubles when it is full, so a long file costs a few
    // reallocations rather than one per entry.
    if (table->count >= table->capacity) {
        if (table->count > UINT32_MAX / 2) {
            return -1;
        }
        uint32_t capacity = table->count == 0 ? 1 : table->count * 2;
        // Where size_t is 32 bits, the byte count can wrap.
        size_t bytes = (size_t)capacity * sizeof(LogParameter);
        if (bytes / sizeof(LogParameter) != capacity) {
            return -1;
        }
        // Kept apart from table->records, since a failed realloc leaves the old block allocated
        // and still the table's.
        void *grown = realloc(table->records, bytes);
        if (grown == nullptr) {
            return -1;
        }
        table->records = (LogParameter *)grown;
        table->capacity = capacity;
    }
    LogParameter *added = &table->records[table->count];
    // realloc leaves new memory unset; BuildReadRequest skips the data past DataSize.
    memset(added, 0, sizeof *added);
    BuildReadRequest(&added->readRequest, address, size);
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
    table->capacity = 0;
}
