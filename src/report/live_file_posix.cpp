/*
 * Reads a growing log through a plain descriptor, keeping no read position of its own: the caller
 * passes the offset with each read. The open descriptor stays with its file through a rename,
 * while IdentityOfPath looks the name up afresh, so comparing the two identities shows whether the
 * name now leads elsewhere.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "live_file.h"

// A log renamed while the logger writes it goes on growing under its new name.
const bool kLiveFileOutlivesItsName = true;

int OpenLiveFile(const char *path, LiveFile *file) {
    file->handle = -1;
    // Without waiting for a writer, should the path be a pipe.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = ENODEV;
        return -1;
    }
    file->handle = fd;
    return 0;
}

void CloseLiveFile(LiveFile *file) {
    if (file->handle >= 0) {
        close((int)file->handle);
    }
    // Makes a second close do nothing, so that a reused descriptor number is not closed.
    file->handle = -1;
}

int StatLiveFile(const LiveFile *file, LiveFileIdentity *identity, uint64_t *size) {
    struct stat info;
    if (fstat((int)file->handle, &info) != 0) {
        return -1;
    }
    identity->device = (uint64_t)info.st_dev;
    identity->file = (uint64_t)info.st_ino;
    *size = (uint64_t)info.st_size;
    return 0;
}

int IdentityOfPath(const char *path, LiveFileIdentity *identity) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    identity->device = (uint64_t)info.st_dev;
    identity->file = (uint64_t)info.st_ino;
    return 0;
}

long ReadLiveFile(const LiveFile *file, uint64_t offset, char *buffer, size_t size) {
    for (;;) {
        // pread may return fewer bytes than asked for; only a signal's interruption is retried.
        ssize_t got = pread((int)file->handle, buffer, size, (off_t)offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return (long)got;
    }
}
