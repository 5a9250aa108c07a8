#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include <string>
#include <vector>

#include "report_files.h"
#include "wide_text.h"

namespace {

// errno for what a file call left in GetLastError.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// How much of path names its root, which is always there: "C:\", "C:",
// "\", "\\server\share", "\\?\C:\", "\\?\UNC\server\share", or nothing.
size_t RootLength(const std::wstring &path) {
    size_t at = 0;
    bool share = false;
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) {
        at = 4;
        if (path.compare(4, 4, L"UNC\\") == 0) {
            at = 8;
            share = true;
        }
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        at = 2;
        share = true;
    }
    if (share) {
        // The server's name, a separator, the share's name.
        while (at < path.size() && !IsSeparator(path[at])) {
            at++;
        }
        if (at < path.size()) {
            at++;
        }
        while (at < path.size() && !IsSeparator(path[at])) {
            at++;
        }
        return at;
    }
    if (path.size() >= at + 2 && path[at + 1] == L':') {
        at += 2;
    }
    if (at < path.size() && IsSeparator(path[at])) {
        at++;
    }
    return at;
}

// The folder path is in: path without its last name, "" when that leaves
// only its root or nothing.
std::wstring FolderOf(const std::wstring &path) {
    size_t root = RootLength(path);
    size_t end = path.size();
    while (end > root && IsSeparator(path[end - 1])) {
        end--;
    }
    while (end > root && !IsSeparator(path[end - 1])) {
        end--;
    }
    while (end > root && IsSeparator(path[end - 1])) {
        end--;
    }
    return end <= root ? std::wstring() : path.substr(0, end);
}

bool IsMissing(const std::wstring &path, DWORD *attributes) {
    *attributes = GetFileAttributesW(path.c_str());
    if (*attributes != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The temporary file that the console's ending events remove, once armed.
// The events come on a thread of their own, which waits while the file is
// being made or forgotten.
wchar_t tempPath[32768];
bool tempArmed = false;
CRITICAL_SECTION tempLock;
bool tempLockMade = false;

BOOL WINAPI RemoveTempOnEnd(DWORD event) {
    EnterCriticalSection(&tempLock);
    if (tempArmed) {
        // Opened with FILE_SHARE_DELETE: gone once the process ends.
        DeleteFileW(tempPath);
        tempArmed = false;
    }
    LeaveCriticalSection(&tempLock);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    // Closed, logged off, shut down: the system ends the process.
    return FALSE;
}

bool FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    // No access asked for: a log held by a running logger can be asked too.
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BOOL known = GetFileInformationByHandle(handle, info);
    CloseHandle(handle);
    return known != 0;
}

} // namespace

PathKind KindOfPath(const char *path) {
    DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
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

int MakeFoldersAbove(const char *path, std::vector<std::string> *made) {
    std::vector<std::wstring> missing;
    std::wstring folder = FolderOf(WideFromUtf8(path));
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    while (!folder.empty() && IsMissing(folder, &attributes)) {
        missing.push_back(folder);
        folder = FolderOf(folder);
    }
    if (!folder.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return -1;
    }
    for (size_t i = missing.size(); i-- > 0;) {
        if (!CreateDirectoryW(missing[i].c_str(), nullptr)) {
            DWORD error = GetLastError();
            // Made by another program meanwhile: as good.
            if (error == ERROR_ALREADY_EXISTS && !IsMissing(missing[i], &attributes) &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                continue;
            }
            errno = ErrnoOf(error);
            return -1;
        }
        made->push_back(Utf8FromWide(missing[i].c_str()));
    }
    return 0;
}

void RemoveFolders(const std::vector<std::string> &made) {
    for (size_t i = made.size(); i-- > 0;) {
        RemoveDirectoryW(WideFromUtf8(made[i].c_str()).c_str());
    }
}

FILE *OpenFileToRead(const char *path, bool *device) {
    *device = false;
    FILE *file = _wfopen(WideFromUtf8(path).c_str(), L"rb");
    if (file == nullptr) {
        return nullptr;
    }
    // NUL, CON, COM1 and pipes are no files on a disk.
    if (GetFileType((HANDLE)_get_osfhandle(_fileno(file))) != FILE_TYPE_DISK) {
        fclose(file);
        *device = true;
        errno = ENODEV;
        return nullptr;
    }
    return file;
}

FILE *CreateTempFile(const char *path, std::string *created) {
    std::wstring base = WideFromUtf8(path);
    if (!tempLockMade) {
        InitializeCriticalSection(&tempLock);
        tempLockMade = true;
        SetConsoleCtrlHandler(RemoveTempOnEnd, TRUE);
    }
    EnterCriticalSection(&tempLock);
    tempArmed = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    // CREATE_NEW fails on any file there: another name then.
    for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; attempt++) {
        wchar_t tail[64];
        _snwprintf(tail, 64, L".%lx%x%u.part", (unsigned long)GetCurrentProcessId(),
                   (unsigned)GetTickCount(), attempt);
        tail[63] = L'\0';
        std::wstring name = base + tail;
        if (name.size() >= 32768) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error == ERROR_ALREADY_EXISTS) {
            error = ERROR_FILE_EXISTS;
        }
        if (handle != INVALID_HANDLE_VALUE) {
            wcscpy(tempPath, name.c_str());
            tempArmed = true;
        }
    }
    LeaveCriticalSection(&tempLock);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = error == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ErrnoOf(error);
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    FILE *file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd < 0) {
            CloseHandle(handle);
        } else {
            _close(fd);
        }
        DeleteFileW(tempPath);
        ForgetTempFile();
        errno = EIO;
        return nullptr;
    }
    *created = Utf8FromWide(tempPath);
    return file;
}

void ForgetTempFile() {
    if (tempLockMade) {
        EnterCriticalSection(&tempLock);
        tempArmed = false;
        LeaveCriticalSection(&tempLock);
    }
}

int MovePathOver(const char *from, const char *to) {
    if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    errno = ErrnoOf(GetLastError());
    return -1;
}

int RemovePath(const char *path) {
    return DeleteFileW(WideFromUtf8(path).c_str()) ? 0 : -1;
}

bool IsSameFile(const char *a, const char *b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return FileIdentity(a, &first) && FileIdentity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

void WriteText(FILE *stream, const char *text) {
    fflush(stream);
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    std::wstring wide = WideFromUtf8(text);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows any character it is given as such.
        std::wstring lines;
        for (wchar_t c : wide) {
            if (c == L'\n') {
                lines += L'\r';
            }
            lines += c;
        }
        DWORD written = 0;
        WriteConsoleW(handle, lines.data(), (DWORD)lines.size(), &written, nullptr);
        return;
    }
    // Redirected: the bytes of the program's code page, UTF-8 by its
    // manifest, so that a path of any script survives into the file.
    UINT codePage = CP_ACP;
    int length = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        fputs(text, stream);
        return;
    }
    std::string bytes((size_t)length, '\0');
    WideCharToMultiByte(codePage, 0, wide.c_str(), -1, &bytes[0], length, nullptr, nullptr);
    fputs(bytes.c_str(), stream);
    fflush(stream);
}

// How long the window of a program started from Explorer stays open at the
// end, so that its lines can be read: longer after an error.
const DWORD kExplorerWindowMs = 3000;
const DWORD kExplorerErrorWindowMs = 10000;

// The console window Explorer opens for the program is the program's alone,
// and closes as the program ends.
void HoldConsoleWindow(int status) {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        fflush(stdout);
        fflush(stderr);
        Sleep(status == 0 ? kExplorerWindowMs : kExplorerErrorWindowMs);
    }
}

std::string Utf8FromWide(const wchar_t *text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string narrow((size_t)length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize((size_t)length - 1);
    return narrow;
}
