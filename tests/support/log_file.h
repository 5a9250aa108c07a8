// log.csv as a harness reads it back after a run: its lines, and whether
// every one of them ends CR LF.
#pragma once

#include <string>
#include <vector>

struct LogFile {
    bool exists;
    std::string bytes;
    std::vector<std::string> lines; // line ends removed; a last unended line too
    bool crlfOnly;                  // every line, the last included, ends CR LF
};

LogFile ReadLog(const char *path);
