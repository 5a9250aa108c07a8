// Arbitrary converted values into a log row: each must come out exactly as
// "%.2f, " writes it (a NaN as "nan" or "-nan" by its sign, the same text on
// every platform), in the file's buffer and on the console echo alike.
//
// Input layout: doubles of eight bytes each, one per column; the bytes after
// the last whole double are ignored.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "logfile/log_output.h"
#include "params/parameter_table.h"

namespace {

FILE *gNullFile = nullptr;

void AppendExpected(std::string *row, double value) {
    char text[400];
    if (isnan(value)) {
        snprintf(text, sizeof text, "%snan, ", signbit(value) ? "-" : "");
    } else {
        snprintf(text, sizeof text, "%.2f, ", value);
    }
    *row += text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    gNullFile = fopen("/dev/null", "w");
    FUZZ_REQUIRE(gNullFile != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t columns = size / sizeof(double);
    ParameterTable table = {nullptr, 0};
    for (size_t i = 0; i < columns; i++) {
        FUZZ_REQUIRE(AddParameter(&table, "v", 0x10, 1, "x", 1) == 0);
    }

    char *echoed = nullptr;
    size_t echoedSize = 0;
    FILE *console = open_memstream(&echoed, &echoedSize);
    FUZZ_REQUIRE(console != nullptr);
    LogStream log;
    FUZZ_REQUIRE(AttachLog(&log, gNullFile, console, &table) == 0);

    std::string expected = "1, 0.00, ";
    BeginLogRow(&log, 1, 0.0, true);
    for (size_t i = 0; i < columns; i++) {
        double value;
        memcpy(&value, data + i * sizeof value, sizeof value);
        WriteLogValue(&log, value);
        AppendExpected(&expected, value);
    }
    FUZZ_REQUIRE(log.used == expected.size());
    FUZZ_REQUIRE(memcmp(log.pending, expected.data(), expected.size()) == 0);
    FUZZ_REQUIRE(log.used <= log.rowLimit);

    EndLogRow(&log);
    FlushLog(&log);
    ReleaseLogBuffer(&log);
    fclose(console);
    FUZZ_REQUIRE(std::string(echoed, echoedSize) == expected + "\n");
    free(echoed);
    ReleaseParameterTable(&table);
    return 0;
}
