/*
 * Gives the live view its log through Win32 handles, kept as integers in LiveFile. Every open
 * shares reading, writing and deleting, so holding the log open does not block its writer or a
 * rename. Identities are built the same way from an open handle and from a path, and can therefore
 * be compared.
 */
#include <errno.h>
#include <windows.h>

#include <string>

#include "live_file.h"
#include "wide_text.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void IdentityOf(const BY_HANDLE_FILE_INFORMATION *info, LiveFileIdentity *identity) {
    identity->device = info->dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    identity->file = ((uint64_t)info->nFileIndexHigh << 32) | info->nFileIndexLow;
}

} // namespace

const bool kLiveFileOutlivesItsName = false;

int OpenLiveFile(const char *path, LiveFile *file) {
    file->handle = -1;
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace it. A missing file or folder
        // becomes ENOENT, every other failure EACCES.
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        errno = ENODEV;
        return -1;
    }
    file->handle = (intptr_t)handle;
    return 0;
}

void CloseLiveFile(LiveFile *file) {
    // Compared with -1, which is INVALID_HANDLE_VALUE, and not by sign as a descriptor would be.
    if (file->handle != -1) {
        CloseHandle((HANDLE)file->handle);
    }
    file->handle = -1;
}

int StatLiveFile(const LiveFile *file, LiveFileIdentity *identity, uint64_t *size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle((HANDLE)file->handle, &info)) {
        return -1;
    }
    IdentityOf(&info, identity);
    *size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    return 0;
}

int IdentityOfPath(const char *path, LiveFileIdentity *identity) {
    // No access asked for: only the file's identity is read.
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    BOOL known = GetFileInformationByHandle(handle, &info);
    // Closed before the result is judged, so that no return below leaks the handle.
    CloseHandle(handle);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return -1;
    }
    IdentityOf(&info, identity);
    return 0;
}

long ReadLiveFile(const LiveFile *file, uint64_t offset, char *buffer, size_t size) {
    OVERLAPPED at;
    ZeroMemory(&at, sizeof at);
    // The position travels with the call, split in halves: 0x100000005 gives Offset 5 and
    // OffsetHigh 1.
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD got = 0;
    if (!ReadFile((HANDLE)file->handle, buffer, (DWORD)size, &got, &at)) {
        // A read that starts at or past the end fails with this error when given a position; it is
        // reported as 0 bytes, like any end of file.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return (long)got;
}
