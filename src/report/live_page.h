// The live page (kestrune-report --live): one self-contained HTML document,
// made once when the view starts, that takes its rows from the server's
// event stream at the relative address "events".
#pragma once

#include <string>

// logName (UTF-8) is the page's title; it is escaped.
std::string MakeLivePage(const char *logName);
