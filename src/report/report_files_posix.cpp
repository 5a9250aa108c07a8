#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report_files.h"

namespace {

const char kTempSuffix[] = ".part";
const size_t kTempSuffixLength = sizeof kTempSuffix - 1;
// The signals that end the program on a user's word.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that an ending signal removes, once tempArmed is set.
char tempPath[4096];
volatile sig_atomic_t tempArmed = 0;

void RemoveTempAndEnd(int signal) {
    if (tempArmed) {
        unlink(tempPath);
    }
    // Ends as the signal would have: the parent sees what ended it.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// The folder path is in: path without its last name, "" when it has no
// folder before that name ("log.html", "/").
std::string FolderOf(const std::string &path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        end--;
    }
    while (end > 0 && path[end - 1] != '/') {
        end--;
    }
    while (end > 1 && path[end - 1] == '/') {
        end--;
    }
    return end == path.size() ? std::string() : path.substr(0, end);
}

void BlockEndingSignals(sigset_t *old) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) {
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, old);
}

} // namespace

PathKind KindOfPath(const char *path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? kPathMissing : kPathUnknown;
    }
    if (S_ISDIR(info.st_mode)) {
        return kPathFolder;
    }
    return S_ISREG(info.st_mode) ? kPathFile : kPathDevice;
}

int MakeFoldersAbove(const char *path, std::vector<std::string> *made) {
    std::vector<std::string> missing;
    std::string folder = FolderOf(path);
    while (!folder.empty() && KindOfPath(folder.c_str()) == kPathMissing) {
        missing.push_back(folder);
        folder = FolderOf(folder);
    }
    PathKind above = folder.empty() ? kPathFolder : KindOfPath(folder.c_str());
    if (above == kPathFile || above == kPathDevice) {
        errno = ENOTDIR;
        return -1;
    }
    for (size_t i = missing.size(); i-- > 0;) {
        if (mkdir(missing[i].c_str(), 0777) != 0) {
            // Made by another program meanwhile: as good.
            if (errno == EEXIST && KindOfPath(missing[i].c_str()) == kPathFolder) {
                continue;
            }
            return -1;
        }
        made->push_back(missing[i]);
    }
    return 0;
}

void RemoveFolders(const std::vector<std::string> &made) {
    for (size_t i = made.size(); i-- > 0;) {
        rmdir(made[i].c_str());
    }
}

FILE *OpenFileToRead(const char *path, bool *device) {
    *device = false;
    // Without waiting for a writer, should the path be a pipe.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *device = true;
        close(fd);
        errno = ENODEV;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

FILE *CreateTempFile(const char *path, std::string *created) {
    size_t length = strlen(path);
    if (length + 7 + kTempSuffixLength >= sizeof tempPath) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // No ending signal between the file's creation and its being armed.
    sigset_t old;
    BlockEndingSignals(&old);
    tempArmed = 0;
    memcpy(tempPath, path, length);
    memcpy(tempPath + length, ".XXXXXX", 7);
    memcpy(tempPath + length + 7, kTempSuffix, kTempSuffixLength + 1);
    int fd = mkstemps(tempPath, (int)kTempSuffixLength);
    int error = errno;
    FILE *file = nullptr;
    if (fd >= 0) {
        // The page gets the permissions a new file gets, as from fopen.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        file = fdopen(fd, "wb");
        error = errno;
        if (file == nullptr) {
            close(fd);
            unlink(tempPath);
        }
    }
    if (file != nullptr) {
        created->assign(tempPath);
        tempArmed = 1;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTempAndEnd;
        sigemptyset(&action.sa_mask);
        for (int signal : kEndingSignals) {
            // A signal ignored from the start (a program run in the
            // background by a shell) stays ignored.
            struct sigaction before;
            if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
                sigaction(signal, &action, nullptr);
            }
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return file;
}

void ForgetTempFile() {
    tempArmed = 0;
}

int MovePathOver(const char *from, const char *to) {
    return rename(from, to) == 0 ? 0 : -1;
}

int RemovePath(const char *path) {
    return unlink(path) == 0 ? 0 : -1;
}

bool IsSameFile(const char *a, const char *b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void WriteText(FILE *stream, const char *text) {
    fputs(text, stream);
}
