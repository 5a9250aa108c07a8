// The followed log as the live view reads it: by position, never written,
// locked or renamed, so that the logger's appends and a user's rename or
// delete go on as if no one read it (on Windows it is opened with read,
// write and delete sharing).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Which file a path or an open file is: equal for the same file.
struct LiveFileIdentity {
    uint64_t device; // st_dev, or the volume's serial number
    uint64_t file;   // st_ino, or the file index
};

struct LiveFile {
    intptr_t handle; // a descriptor, or a HANDLE; -1 when not open
};

// 0, or -1 when the path leads to no readable file (errno: ENOENT when
// there is none, ENODEV for a folder, device or pipe).
int OpenLiveFile(const char *path, LiveFile *file);
void CloseLiveFile(LiveFile *file);

// The open file's identity and size now. 0 or -1.
int StatLiveFile(const LiveFile *file, LiveFileIdentity *identity, uint64_t *size);
// The identity of the file the path leads to now. 0, or -1 when none.
int IdentityOfPath(const char *path, LiveFileIdentity *identity);

// Whether the open file may be followed on once its name leads nowhere. On
// Windows it may not: a deleted file's name stays taken until its last
// handle is closed, so the logger's next run could not make log.csv again.
extern const bool kLiveFileOutlivesItsName;

// Up to size bytes from offset: the count (0 at the end), or -1.
long ReadLiveFile(const LiveFile *file, uint64_t offset, char *buffer, size_t size);
