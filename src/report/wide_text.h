// Windows' file and shell calls take UTF-16; the program's paths and
// addresses are UTF-8 everywhere else.
#pragma once

#include <string>

// text in UTF-16, or empty when it is not valid UTF-8.
std::wstring WideFromUtf8(const char *text);
