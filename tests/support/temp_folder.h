// Fresh folders for one test or one run, and their removal.
#pragma once

#include <stddef.h>

// Makes a new folder TMPDIR/stem-XXXXXX (TMPDIR unset or empty: /tmp) and
// writes its path, terminated, into path. 0, or -1 when the path does not fit
// or the folder cannot be made.
int MakeTempFolder(const char *stem, char *path, size_t capacity);

// Removes path and everything under it; links are removed, never followed.
// 0, or -1 when something could not be removed.
int RemoveTree(const char *path);
