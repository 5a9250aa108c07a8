// The Windows side of the platform layer (32-bit, built with MinGW-w64).
#include "platform/platform.h"
#include "platform/system_time.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <share.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

uint32_t SystemMilliseconds() {
    return (uint32_t)GetTickCount();
}

void SystemSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

namespace {

// Registry key names are at most 255 characters.
const size_t kKeyNameMax = 255;

const wchar_t kSoftwareKey[] = L"Software";
const wchar_t kPassThruKey[] = L"PassThruSupport.04.04";
const wchar_t kLibraryValue[] = L"FunctionLibrary";

// Device keys are ASCII, so each character widens as it is.
int WidenKeyName(const char *name, wchar_t *wide) {
    size_t length = strlen(name);
    if (length > kKeyNameMax) {
        return -1;
    }
    for (size_t i = 0; i <= length; i++) {
        wide[i] = (wchar_t)(unsigned char)name[i];
    }
    return 0;
}

// Opens a subkey for reading and closes its parent, whatever the outcome.
int OpenSubkey(HKEY parent, const wchar_t *name, HKEY *key) {
    LONG opened = RegOpenKeyExW(parent, name, 0, KEY_READ, key);
    RegCloseKey(parent);
    return opened == ERROR_SUCCESS ? 0 : -1;
}

} // namespace

// The process is 32-bit, so on 64-bit Windows HKLM\Software is the 32-bit
// view (WOW6432Node), where 32-bit J2534 libraries register.
int FindRegisteredLibrary(const char *deviceKey, PathChar *path, size_t capacity) {
    wchar_t wideKey[kKeyNameMax + 1];
    if (capacity == 0 || capacity > MAXDWORD / sizeof(wchar_t) ||
        WidenKeyName(deviceKey, wideKey) != 0) {
        return -1;
    }
    HKEY software;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_READ, &software) != ERROR_SUCCESS) {
        return -1;
    }
    HKEY passThru;
    if (OpenSubkey(software, kPassThruKey, &passThru) != 0) {
        return -1;
    }
    HKEY device;
    if (OpenSubkey(passThru, wideKey, &device) != 0) {
        return -1;
    }
    // The value's type is not examined: its bytes are taken as the path.
    DWORD size = (DWORD)(capacity * sizeof(wchar_t));
    LONG queried = RegQueryValueExW(device, kLibraryValue, nullptr, nullptr, (BYTE *)path, &size);
    RegCloseKey(device);
    if (queried != ERROR_SUCCESS) {
        return -1;
    }
    // A registry string need not end in a terminator. One that fills the
    // buffer without it does not fit.
    size_t units = size / sizeof(wchar_t);
    if (units > 0 && path[units - 1] == L'\0') {
        return 0;
    }
    if (units >= capacity) {
        return -1;
    }
    path[units] = L'\0';
    return 0;
}

void *LoadSharedLibrary(const PathChar *path) {
    return (void *)LoadLibraryW(path);
}

void *FindLibraryEntry(void *library, const char *name) {
    FARPROC entry = GetProcAddress((HMODULE)library, name);
    // Function and object pointers are the same size here; the caller turns
    // the address back into its entry-point type.
    void *address = nullptr;
    static_assert(sizeof entry == sizeof address, "entry points fit a void pointer");
    memcpy(&address, &entry, sizeof address);
    return address;
}

// The C runtime runs the handler on the thread that the console creates for
// the Ctrl+C event. Windows' runtime puts SIGINT back to its default action
// before it calls the handler; Wine's msvcrt does not, so the reset is made
// here as well: the handler acts once on both, and a further Ctrl+C ends the
// process.
static void (*volatile gInterruptHandler)(int) = nullptr;

// The Ctrl+C thread, kept so that the main thread's exit can wait for it.
// Under Wine that thread is often the process's first thread to end, and its
// end loads a library under the dynamic loader's lock. A program that stops
// promptly after Ctrl+C reaches ExitProcess while it is still doing so: Wine
// then ends the thread by a signal, the lock stays held, the main thread
// blocks in exit() on it and the wineserver kills the process (SIGKILL after
// a complete run, or ld.so's assertion). Waiting for the thread to finish
// first removes the overlap.
static volatile LONG gInterruptThreadTaken = 0;
static HANDLE volatile gInterruptThread = nullptr;
static volatile DWORD gInterruptThreadId = 0;
static const DWORD kInterruptThreadWaitMs = 2000;

// Platform bookkeeping on the Ctrl+C thread: OpenThread neither blocks nor
// writes anything, and only the first Ctrl+C's thread is kept.
static void RecordInterruptThread() {
    if (InterlockedCompareExchange(&gInterruptThreadTaken, 1, 0) != 0) {
        return;
    }
    gInterruptThreadId = GetCurrentThreadId();
    gInterruptThread = OpenThread(SYNCHRONIZE, FALSE, gInterruptThreadId);
}

// Runs at exit on the thread that ends the process. Bounded, so that a
// Ctrl+C thread that never ends cannot hold the exit up for long; the thread
// itself never waits for itself.
static void WaitForInterruptThread() {
    HANDLE thread = gInterruptThread;
    if (thread == nullptr || gInterruptThreadId == GetCurrentThreadId()) {
        return;
    }
    WaitForSingleObject(thread, kInterruptThreadWaitMs);
}

static void OnConsoleInterrupt(int signalNumber) {
    signal(SIGINT, SIG_DFL);
    RecordInterruptThread();
    gInterruptHandler(signalNumber);
}

void InstallInterruptHandler(void (*handler)(int)) {
    static bool exitHookAdded = false;
    if (!exitHookAdded) {
        atexit(WaitForInterruptThread);
        exitHookAdded = true;
    }
    gInterruptHandler = handler;
    signal(SIGINT, OnConsoleInterrupt);
}

// Denying others writing keeps a second run, or a program that has the log
// open to write, from touching it while this run writes. Readers are let in
// (kestrune-report --live follows the log as it grows); they cannot change it.
FILE *OpenLogFileExclusive(const char *name) {
    return _fsopen(name, "ab", _SH_DENYWR);
}

// One WriteFile per block: the C runtime's stream would split a block at its
// buffer's size, and text mode would rewrite its line ends.
int WriteLogBytes(FILE *file, const char *bytes, size_t length) {
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(file));
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // The runtime's append mode seeks before its own writes only; no one
    // else can write the file while it is open, so its end is ours.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER start;
    if (!SetFilePointerEx(handle, zero, &start, FILE_END)) {
        return -1;
    }
    size_t done = 0;
    while (done < length) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes + done, (DWORD)(length - done), &wrote, nullptr) ||
            wrote == 0) {
            // A full disk may take part of a block, even in a call that
            // fails: cut the file back, so that it keeps whole rows.
            if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
                SetEndOfFile(handle);
            }
            return -1;
        }
        done += wrote;
    }
    return 0;
}
