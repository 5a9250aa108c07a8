// Files by path, on every platform: paths are UTF-8 (on Windows the program's
// arguments are converted to it, so that any file name can be opened).
#pragma once

#include <stdio.h>

enum PathKind {
    kPathMissing,
    kPathFolder,
    kPathFile,    // or anything else that can be opened as one
    kPathUnknown, // errno tells why
};

PathKind KindOfPath(const char *path);
FILE *OpenPath(const char *path, const char *mode);
// Puts from in the place of to, replacing a file there.
int MovePathOver(const char *from, const char *to);
int RemovePath(const char *path);
// Both paths name one existing file.
bool IsSamePath(const char *a, const char *b);

// The program, with its arguments in UTF-8.
int ReportMain(int argc, char **argv);
