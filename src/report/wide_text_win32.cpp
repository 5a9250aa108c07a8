/*
 * Converts in two calls: the first measures, the second fills.
 */
#include <windows.h>

#include "wide_text.h"

std::wstring WideFromUtf8(const char *text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide((size_t)length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    // The length counts the terminating null: "abc" gives 4, leaving 3.
    wide.resize((size_t)length - 1);
    return wide;
}
