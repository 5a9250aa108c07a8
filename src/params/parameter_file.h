// Reads config.txt into the parameter table, one parameter per entry line.
#pragma once

#include <stdio.h>

#include "params/parameter_table.h"

const char kConfigFileName[] = "config.txt";
// The fallback in the parent folder; Windows takes / as a separator too.
const char kParentConfigPath[] = "../config.txt";

// The caller tells a missing file from a table that could not grow.
enum ParameterFileResult {
    kParameterFileRead = 0,
    kParameterFileMissing = -1,
    kParameterTableFull = -2,
};

// Reads config.txt from the working directory, else from its parent.
// kParameterFileRead when a file was read (even an empty one),
// kParameterFileMissing when neither could be opened, kParameterTableFull when
// the table could not grow.
ParameterFileResult ReadParameterFile(ParameterTable *table);

// The same on an open stream (tests and the fuzzer use it directly).
ParameterFileResult ReadParameterStream(FILE *stream, ParameterTable *table);
