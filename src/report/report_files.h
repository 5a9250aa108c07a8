// Files by path and the console, on every platform: paths and texts are
// UTF-8 (on Windows the program's arguments are converted to it, so that any
// file name can be opened).
#pragma once

#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

enum PathKind {
    kPathMissing,
    kPathFolder,
    kPathFile,
    kPathDevice,  // a device, a pipe or a socket: no file to read to its end
    kPathUnknown, // errno tells why
};

PathKind KindOfPath(const char *path);

// Opens a file to read. Null with errno set, or with *device set when the
// path names something other than a file (a pipe is never waited on).
FILE *OpenFileToRead(const char *path, bool *device);

// Creates a file beside path (in its folder, named after it) that did not
// exist before, to write; its name goes to *created. Until ForgetTempFile,
// the file is removed when the program is interrupted (Ctrl+C, SIGTERM, the
// console window closed) before the program ends. Null with errno set.
FILE *CreateTempFile(const char *path, std::string *created);
// The temporary file is put in place or removed: nothing left to remove.
void ForgetTempFile();

// Makes the folders above path that are missing, outermost first, each one
// made added to *made. 0 when path's folder is there after; -1 with errno set
// (ENOTDIR when a file stands where a folder should), the folders made so far
// in *made.
int MakeFoldersAbove(const char *path, std::vector<std::string> *made);
// Removes the folders MakeFoldersAbove made, innermost first, each only if
// it is empty.
void RemoveFolders(const std::vector<std::string> &made);

// Puts from in the place of to, replacing a file there.
int MovePathOver(const char *from, const char *to);
int RemovePath(const char *path);
// Both paths name one existing file, however each is spelled: links, "..",
// short names and "\\?\" prefixes lead to the same file.
bool IsSameFile(const char *a, const char *b);

// Writes text to stdout or stderr in the console's own encoding (wide text
// to a Windows console, else the system's code page there).
void WriteText(FILE *stream, const char *text);

// What the program does before it ends with status, on Windows: a console
// window that is the program's alone (Explorer's, for a dropped log) stays
// open a while, so that its lines can be read.
void HoldConsoleWindow(int status);

// Text from Windows' UTF-16 (the program's arguments there).
std::string Utf8FromWide(const wchar_t *text);

// The program, with its arguments in UTF-8.
int ReportMain(int argc, char **argv);
