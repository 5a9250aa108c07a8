// What the live view needs of the system besides files and sockets: the
// address's token, the default browser, and the console's end on Windows.
#pragma once

#include <stddef.h>

// 32 lowercase hex digits and a NUL from the system's random source
// (getrandom, BCryptGenRandom) into token[33]. 0, or -1 when none can be had.
int MakeLiveToken(char token[33]);

// Opens url in the default browser, without a shell (xdg-open on Linux,
// ShellExecuteW on Windows), without waiting for it. 0, or -1.
int OpenInBrowser(const char *url);
// Collects an xdg-open that has ended (nothing on Windows).
void CollectBrowser();

// Windows: calls onEnd(context) on the console's Ctrl+C, Ctrl+Break or the
// closing of its window, once; a close then waits (a few seconds at most)
// for ConsoleEndDone, as the system ends the process when the call returns.
// Elsewhere the signals are the server's own to watch: nothing happens.
void WatchConsoleEnd(void (*onEnd)(void *context), void *context);
void ConsoleEndDone();
