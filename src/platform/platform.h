// The operating-system layer: everything the logger needs from the platform.
// One implementation per platform (platform_posix.cpp, platform_win32.cpp),
// beside the tick and sleep sources common to both (time_sources.cpp); the
// rest of the logger includes this header, never an OS header.
//
// Results, here and throughout the logger: 0 when an operation did what it
// says, -1 when not; a named enum (success 0, failures negative) where the
// caller must tell reasons apart. docs/conventions.md has the whole list.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef _WIN32
typedef wchar_t PathChar;
// 600 bytes: the registry value's buffer, terminator included.
const size_t kLibraryPathCapacity = 300;
#else
typedef char PathChar;
const size_t kLibraryPathCapacity = 4096;
#endif

// Monotonic milliseconds, truncated to 32 bits (wraps every 49.7 days).
uint32_t TickMilliseconds();

// Replaces the tick source (tests); null restores the system clock.
typedef uint32_t (*TickSource)();
void SetTickSource(TickSource source);

// The system clock itself, whatever the tick source: for waits in real time.
uint32_t SystemMilliseconds();

void SleepMilliseconds(uint32_t milliseconds);

// Replaces the sleep (tests); null restores the system's.
typedef void (*SleepSource)(uint32_t milliseconds);
void SetSleepSource(SleepSource source);

// Finds the library registered for the J2534 04.04 device whose key (vendor,
// " - ", name) is deviceKey, and writes its path, terminated, into path.
// Returns 0, or -1 when there is no such registration or it does not fit.
int FindRegisteredLibrary(const char *deviceKey, PathChar *path, size_t capacity);

// Loads a library for good (it is never unloaded). Null on failure.
void *LoadSharedLibrary(const PathChar *path);

// An entry point of a loaded library by its undecorated name, or null.
void *FindLibraryEntry(void *library, const char *name);

// Installs handler for the interrupt signal (Ctrl+C). The platform resets the
// signal to its default action before the handler runs, so the handler acts
// once and a further Ctrl+C ends the process.
void InstallInterruptHandler(void (*handler)(int));

// Opens name for appending, in binary mode, so that no other program or run
// can write it while it is open; programs that only read it are let in. Null
// when it cannot be opened or another writer has it.
FILE *OpenLogFileExclusive(const char *name);

// Appends a block to an open log with one system write (more only when the
// system takes part of it), past the stream's own buffer, so that a process
// ended between two blocks never leaves part of one. 0, or -1 when the block
// could not be written whole; what was written of it is then cut off again,
// as far as the file allows.
int WriteLogBytes(FILE *file, const char *bytes, size_t length);
