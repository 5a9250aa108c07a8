// Arbitrary bytes as config.txt: the reader must not crash, and the table it
// builds must hold one well-formed entry per entry line.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fuzz_check.h"
#include "params/parameter_file.h"
#include "params/parameter_table.h"

namespace {

// Entry lines counted by the file's rule, independently of the reader: LF
// ends a line, a CR right before it belongs to the line end, and a line that
// is empty or starts with '#' adds nothing. The last line may lack its LF.
// The file ends at its first Ctrl+Z (0x1A).
uint32_t CountEntryLines(const uint8_t *data, size_t size) {
    const void *endOfFile = memchr(data, 0x1A, size);
    if (endOfFile != nullptr) {
        size = (size_t)((const uint8_t *)endOfFile - data);
    }
    uint32_t entries = 0;
    size_t start = 0;
    while (start < size) {
        const void *lineFeed = memchr(data + start, '\n', size - start);
        size_t end = lineFeed != nullptr ? (size_t)((const uint8_t *)lineFeed - data) : size;
        size_t length = end - start;
        if (lineFeed != nullptr && length > 0 && data[end - 1] == '\r') {
            length -= 1;
        }
        if (length > 0 && data[start] != '#') {
            entries += 1;
        }
        start = end + 1;
    }
    return entries;
}

// Terminated within the field, so at most kParameterTextMax characters.
bool IsShortText(const char *text, size_t fieldSize) {
    return memchr(text, '\0', fieldSize) != nullptr && strlen(text) <= (size_t)kParameterTextMax;
}

void CheckEntry(const LogParameter *entry) {
    FUZZ_REQUIRE(IsShortText(entry->name, sizeof entry->name));
    FUZZ_REQUIRE(IsShortText(entry->expression, sizeof entry->expression));
    FUZZ_REQUIRE(entry->lastValue == 0.0);

    // The documented frame, written out byte by byte rather than built from
    // the reader's constants, so that a wrong constant shows too.
    const PASSTHRU_MSG *request = &entry->readRequest;
    uint32_t address = (uint32_t)entry->address;
    const unsigned char frame[12] = {0x00,
                                     0x00,
                                     0x07,
                                     0xE0,
                                     0x05,
                                     0x23,
                                     (unsigned char)(address >> 16),
                                     (unsigned char)(address >> 8),
                                     (unsigned char)address,
                                     entry->size,
                                     0x00,
                                     0x00};
    FUZZ_REQUIRE(request->ProtocolID == 5);
    FUZZ_REQUIRE(request->RxStatus == 0);
    FUZZ_REQUIRE(request->TxFlags == 0);
    FUZZ_REQUIRE(request->Timestamp == 0);
    FUZZ_REQUIRE(request->DataSize == 12);
    FUZZ_REQUIRE(request->ExtraDataIndex == 0);
    FUZZ_REQUIRE(memcmp(request->Data, frame, sizeof frame) == 0);
    static const unsigned char zeros[PASSTHRU_DATA_SIZE] = {};
    FUZZ_REQUIRE(memcmp(request->Data + sizeof frame, zeros, sizeof zeros - sizeof frame) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    // The reader reports addresses above FFFFFF on stdout; libFuzzer writes
    // its own output to stderr, which stays.
    FUZZ_REQUIRE(freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Opened for reading only: the stream never writes into the input.
    FILE *stream = fmemopen((void *)data, size, "r");
    FUZZ_REQUIRE(stream != nullptr);

    ParameterTable table = {nullptr, 0};
    int result = ReadParameterStream(stream, &table);
    fclose(stream);

    FUZZ_REQUIRE(result == 0);
    FUZZ_REQUIRE(table.count == CountEntryLines(data, size));
    FUZZ_REQUIRE(table.count == 0 || table.records != nullptr);
    for (uint32_t i = 0; i < table.count; i++) {
        CheckEntry(&table.records[i]);
    }

    ReleaseParameterTable(&table);
    FUZZ_REQUIRE(table.records == nullptr && table.count == 0);
    return 0;
}
