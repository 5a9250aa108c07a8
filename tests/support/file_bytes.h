// Whole files, read and written as bytes (no line-end translation).
#pragma once

#include <string>

// The whole file at path into bytes (emptied first). 0, or -1 when it cannot
// be opened or read.
int ReadWholeFile(const char *path, std::string *bytes);

// Makes or replaces the file at path with bytes; makes no folder on the way.
// 0, or -1 when it cannot be written whole.
int WriteWholeFile(const char *path, const std::string &bytes);
