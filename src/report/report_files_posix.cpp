#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report_files.h"

PathKind KindOfPath(const char *path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? kPathMissing : kPathUnknown;
    }
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
}

FILE *OpenPath(const char *path, const char *mode) {
    return fopen(path, mode);
}

int MovePathOver(const char *from, const char *to) {
    return rename(from, to) == 0 ? 0 : -1;
}

int RemovePath(const char *path) {
    return unlink(path) == 0 ? 0 : -1;
}

bool IsSamePath(const char *a, const char *b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int main(int argc, char **argv) {
    return ReportMain(argc, argv);
}
