#include "passthru/library_loader.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Resolves one entry point into its slot; false when the library lacks it.
template <typename Entry> bool Resolve(void *library, const char *name, Entry *slot) {
    void *address = FindLibraryEntry(library, name);
    // Entry points are plain functions; the platform hands them out untyped.
    memcpy(slot, &address, sizeof *slot);
    return address != nullptr;
}

} // namespace

int LoadPassThruLibraryFrom(const PathChar *path, PassThruApi *api) {
    void *library = LoadSharedLibrary(path);
    if (library == nullptr) {
        return -1;
    }
    PassThruApi found;
    bool complete = true;
    // Every lookup is made, in the table's order, before the result is judged.
    complete &= Resolve(library, "PassThruOpen", &found.PassThruOpen);
    complete &= Resolve(library, "PassThruConnect", &found.PassThruConnect);
    complete &= Resolve(library, "PassThruDisconnect", &found.PassThruDisconnect);
    complete &= Resolve(library, "PassThruClose", &found.PassThruClose);
    complete &= Resolve(library, "PassThruWriteMsgs", &found.PassThruWriteMsgs);
    complete &= Resolve(library, "PassThruStartMsgFilter", &found.PassThruStartMsgFilter);
    complete &= Resolve(library, "PassThruReadMsgs", &found.PassThruReadMsgs);
    complete &= Resolve(library, "PassThruIoctl", &found.PassThruIoctl);
    Resolve(library, "PassThruSetProgrammingVoltage", &found.PassThruSetProgrammingVoltage);
    if (!complete) {
        return -1;
    }
    *api = found;
    return 0;
}

int LoadPassThruLibrary(PassThruApi *api) {
    PathChar *path = (PathChar *)malloc(kLibraryPathCapacity * sizeof(PathChar));
    if (path == nullptr) {
        return -1;
    }
    int result = -1;
    if (FindRegisteredLibrary(kDeviceKey, path, kLibraryPathCapacity) == 0) {
        result = LoadPassThruLibraryFrom(path, api);
    }
    free(path);
    return result;
}
