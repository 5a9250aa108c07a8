#include "temp_folder.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

int MakeTempFolder(const char *stem, char *path, size_t capacity) {
    const char *base = getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') {
        base = "/tmp";
    }
    int length = snprintf(path, capacity, "%s/%s-XXXXXX", base, stem);
    if (length < 0 || (size_t)length >= capacity) {
        if (capacity > 0) {
            path[0] = '\0';
        }
        return -1;
    }
    if (mkdtemp(path) == nullptr) {
        path[0] = '\0';
        return -1;
    }
    return 0;
}

static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path) == 0 ? 0 : 1;
}

int RemoveTree(const char *path) {
    // Removal goes on past an entry that cannot go, so that as little as
    // possible is left behind; the result still says so.
    return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}
