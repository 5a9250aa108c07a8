#include <errno.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include <string>
#include <vector>

#include "report_files.h"

namespace {

std::wstring Wide(const char *text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide((size_t)length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    wide.resize((size_t)length - 1);
    return wide;
}

std::string Narrow(const wchar_t *text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string narrow((size_t)length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize((size_t)length - 1);
    return narrow;
}

// A full path, for comparing two names of one file.
std::wstring FullPath(const char *path) {
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(Wide(path).c_str(), 32768, full, nullptr);
    if (length == 0 || length >= 32768) {
        return std::wstring();
    }
    return std::wstring(full, length);
}

} // namespace

PathKind KindOfPath(const char *path) {
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_INVALID_NAME) {
            return kPathMissing;
        }
        errno = EACCES;
        return kPathUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

FILE *OpenPath(const char *path, const char *mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

int MovePathOver(const char *from, const char *to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int RemovePath(const char *path) {
    return DeleteFileW(Wide(path).c_str()) ? 0 : -1;
}

bool IsSamePath(const char *a, const char *b) {
    std::wstring first = FullPath(a);
    std::wstring second = FullPath(b);
    return !first.empty() && _wcsicmp(first.c_str(), second.c_str()) == 0 &&
           KindOfPath(a) == kPathFile;
}

// How long the window of a program started from Explorer stays open at the
// end, so that its lines can be read: longer after an error.
const DWORD kExplorerWindowMs = 3000;
const DWORD kExplorerErrorWindowMs = 10000;

// Explorer hands a dropped file's full path as the only argument, in UTF-16.
// The console window it opens for the program is the program's alone, and
// closes as the program ends.
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; i++) {
        arguments.push_back(Narrow(argv[i]));
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments) {
        pointers.push_back(&argument[0]);
    }
    pointers.push_back(nullptr);
    int status = ReportMain(argc, pointers.data());
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        fflush(stdout);
        fflush(stderr);
        Sleep(status == 0 ? kExplorerWindowMs : kExplorerErrorWindowMs);
    }
    return status;
}
