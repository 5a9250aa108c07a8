/*
 * Moves whole files between disk and a string through binary stdio streams, reporting any failure
 * as -1.
 */
#include "file_bytes.h"

#include <stdio.h>

int ReadWholeFile(const char *path, std::string *bytes) {
    bytes->clear();
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        return -1;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->append(chunk, got);
    }
    // fread gives 0 at the end and on an error alike; only ferror, asked before fclose, tells them
    // apart.
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? -1 : 0;
}

int WriteWholeFile(const char *path, const std::string &bytes) {
    FILE *file = fopen(path, "wb");
    if (file == nullptr) {
        return -1;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = fclose(file) == 0;
    return written && closed ? 0 : -1;
}
