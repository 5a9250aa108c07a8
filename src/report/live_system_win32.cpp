/*
 * The token and the browser take one system call each, while the console's end is a handshake
 * between threads. Windows runs OnConsoleEvent on its own thread; it calls the stored handler and,
 * on a close, waits for the event that ConsoleEndDone sets.
 */
#include <windows.h>
// After windows.h.
#include <bcrypt.h>
#include <shellapi.h>

#include <string>

#include "live_system.h"
#include "wide_text.h"

namespace {

void (*endHandler)(void *context) = nullptr;
void *endContext = nullptr;
HANDLE endDone = nullptr;
LONG endCalled = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // The exchange returns the old value, so only the first event finds 0; a close after Ctrl+C
    // skips the handler but still waits below.
    if (InterlockedExchange(&endCalled, 1) == 0 && endHandler != nullptr) {
        endHandler(endContext);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The view ends by itself, at once.
        return TRUE;
    }
    // Closed, logged off, shut down: the process ends when this returns, so
    // the pages are told first.
    WaitForSingleObject(endDone, 3000);
    return TRUE;
}

} // namespace

int MakeLiveToken(char token[33]) {
    unsigned char bytes[16];
    // The null algorithm handle is valid only with this flag.
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return -1;
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; i++) {
        token[2 * i] = kHex[bytes[i] >> 4];
        token[2 * i + 1] = kHex[bytes[i] & 15];
    }
    token[32] = '\0';
    return 0;
}

int OpenInBrowser(const char *url) {
    std::wstring wide = WideFromUtf8(url);
    if (wide.empty()) {
        return -1;
    }
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Above 32 when it started.
    return (INT_PTR)result > 32 ? 0 : -1;
}

void CollectBrowser() {}

void WatchConsoleEnd(void (*onEnd)(void *context), void *context) {
    endHandler = onEnd;
    endContext = context;
    // Manual reset, initially unset: once set it stays set, so a later close does not wait.
    endDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Comes last, as an event may arrive at once on another thread and read the three variables
    // above.
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ConsoleEndDone() {
    if (endDone != nullptr) {
        SetEvent(endDone);
    }
}
