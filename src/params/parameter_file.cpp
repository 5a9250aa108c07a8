#include "params/parameter_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// One field of a line: its first kParameterTextMax characters, and whether it
// had any character at all (empty fields vanish).
struct LineField {
    char text[kParameterTextMax + 1];
    size_t length;
    bool present;
};

// The values carried from one entry line to the next. A field that a line
// lacks, or a number that does not parse, keeps the previous line's value;
// before the first line they are these defaults.
struct CurrentEntry {
    char name[kParameterTextMax + 1];
    int32_t address;
    uint8_t size;
    char expression[kParameterTextMax + 1];
    int32_t rate;
};

// A DOS end-of-file mark (Ctrl+Z): the file ends there, as Windows' text
// mode would end it, on every platform.
const int kDosEndOfFile = 0x1A;

// Line end: LF, or CR LF as a file saved on Windows has it. EOF at the
// end-of-file mark, and on every later call (the mark is put back).
int ReadLineChar(FILE *stream) {
    int c = getc(stream);
    if (c == kDosEndOfFile) {
        ungetc(c, stream);
        return EOF;
    }
    if (c == '\r') {
        int next = getc(stream);
        if (next == '\n') {
            return '\n';
        }
        if (next != EOF) {
            ungetc(next, stream);
        }
    }
    return c;
}

void SkipRestOfLine(FILE *stream) {
    int c;
    do {
        c = ReadLineChar(stream);
    } while (c != '\n' && c != EOF);
}

int32_t ClampToInt32(long long value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hexadecimal in the manner of "%x": white space, an optional sign and 0x,
// then hex digits up to the first other character. Written out rather than
// left to the C library, whose readings of "0x" alone differ between
// platforms. Values beyond 32 bits saturate.
int ParseHex(const char *text, int32_t *value) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
        p += 2;
    }
    if (HexDigit(*p) < 0) {
        return -1;
    }
    uint64_t parsed = 0;
    for (; HexDigit(*p) >= 0; p++) {
        parsed = parsed * 16 + (uint64_t)HexDigit(*p);
        if (parsed > UINT32_MAX) {
            parsed = UINT32_MAX + 1ull; // stays above the limit, cannot wrap
        }
    }
    uint32_t bits = parsed > UINT32_MAX ? UINT32_MAX : (uint32_t)parsed;
    *value = (int32_t)(negative ? 0u - bits : bits);
    return 0;
}

// Decimal in the manner of "%d"; out-of-range values are clamped.
int ParseDecimal(const char *text, int32_t *value) {
    char *end = nullptr;
    long long parsed = strtoll(text, &end, 10);
    if (end == text) {
        return -1;
    }
    *value = ClampToInt32(parsed);
    return 0;
}

void CopyField(char *target, const LineField *field) {
    memcpy(target, field->text, field->length);
    target[field->length] = '\0';
}

void AssignField(CurrentEntry *entry, int index, const LineField *field) {
    int32_t number = 0;
    switch (index) {
    case 0:
        CopyField(entry->name, field);
        break;
    case 1:
        if (ParseHex(field->text, &number) == 0) {
            entry->address = number;
        }
        break;
    case 2:
        if (ParseDecimal(field->text, &number) == 0) {
            entry->size = (uint8_t)(number & 0xFF);
        }
        break;
    case 3:
        CopyField(entry->expression, field);
        break;
    case 4:
        if (ParseDecimal(field->text, &number) == 0) {
            entry->rate = number;
        }
        break;
    default:
        break; // fields after the fifth are ignored
    }
}

// Splits the rest of an entry line (first character already read) at runs of
// ':' and assigns its fields. The line is read whole, however long it is. Its
// text ends at a NUL byte, as a C string would: the fields after it are not
// read and keep the line before's values.
void ReadEntryLine(FILE *stream, int first, CurrentEntry *entry) {
    LineField field = {};
    int index = 0;
    int c = first;
    for (;;) {
        if (c == '\0') {
            SkipRestOfLine(stream);
            c = '\n';
        }
        bool lineEnds = (c == '\n' || c == EOF);
        if (lineEnds || c == ':') {
            if (field.present) {
                field.text[field.length] = '\0';
                AssignField(entry, index, &field);
                index += 1;
                field.length = 0;
                field.present = false;
            }
            if (lineEnds) {
                return;
            }
        } else {
            field.present = true;
            if (field.length < (size_t)kParameterTextMax) {
                field.text[field.length++] = (char)c;
            }
        }
        c = ReadLineChar(stream);
    }
}

void ReportWideAddress(const CurrentEntry *entry) {
    uint32_t address = (uint32_t)entry->address;
    printf("Error: Address %X of %s is above FFFFFF: %06X is read\n", address, entry->name,
           address & (uint32_t)kAddressMax);
    fflush(stdout);
}

} // namespace

ParameterFileResult ReadParameterStream(FILE *stream, ParameterTable *table) {
    CurrentEntry entry = {};
    entry.size = 1;
    strcpy(entry.expression, "x");
    for (;;) {
        int first = ReadLineChar(stream);
        if (first == EOF) {
            return kParameterFileRead;
        }
        if (first == '#') {
            SkipRestOfLine(stream);
            continue;
        }
        if (first == '\n') {
            continue;
        }
        entry.rate = 1;
        ReadEntryLine(stream, first, &entry);
        if ((uint32_t)entry.address > (uint32_t)kAddressMax) {
            ReportWideAddress(&entry);
        }
        if (AddParameter(table, entry.name, entry.address, entry.size, entry.expression,
                         entry.rate) != 0) {
            return kParameterTableFull;
        }
    }
}

// Binary mode: line ends and the end-of-file mark are handled above, so a
// file reads the same everywhere. A name that opens but cannot be read, such
// as a folder on Linux, counts as no file, as it does on Windows, where it
// does not open.
static FILE *OpenParameterFile(const char *path) {
    FILE *stream = fopen(path, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    int first = getc(stream);
    if (first == EOF && ferror(stream)) {
        fclose(stream);
        return nullptr;
    }
    if (first != EOF) {
        ungetc(first, stream);
    }
    return stream;
}

ParameterFileResult ReadParameterFile(ParameterTable *table) {
    FILE *stream = OpenParameterFile(kConfigFileName);
    if (stream == nullptr) {
        stream = OpenParameterFile(kParentConfigPath);
    }
    if (stream == nullptr) {
        return kParameterFileMissing;
    }
    ParameterFileResult result = ReadParameterStream(stream, table);
    fclose(stream);
    return result;
}
