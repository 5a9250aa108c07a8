// The POSIX side of the platform layer (Linux, macOS).
#include "platform/platform.h"
#include "platform/registration_posix.h"
#include "platform/system_time.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

uint32_t SystemMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (uint32_t)milliseconds;
}

void SystemSleep(uint32_t milliseconds) {
    struct timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void *LoadSharedLibrary(const PathChar *path) {
    return dlopen(path, RTLD_NOW);
}

void *FindLibraryEntry(void *library, const char *name) {
    return dlsym(library, name);
}

void InstallInterruptHandler(void (*handler)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Act once: the signal's default action is back before the handler runs,
    // so a second Ctrl+C ends the process. Calls it interrupts go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

FILE *OpenLogFileExclusive(const char *name) {
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    // Another run holding the lock is writing this log: refuse rather than
    // interleave rows. A log that is no file (a link to a device) is not
    // locked: a lock on a device is shared with every program that uses it.
    struct stat info;
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "a");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

int WriteLogBytes(FILE *file, const char *bytes, size_t length) {
    int fd = fileno(file);
    // The lock keeps other writers out, so the end now is where this block
    // starts (O_APPEND puts it there).
    off_t start = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < length) {
        ssize_t wrote = write(fd, bytes + done, length - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A full disk may take part of a block: cut it off again, so that
            // the file keeps whole rows. Nothing more can be done if that fails.
            if (done > 0 && start >= 0) {
                int cut = ftruncate(fd, start);
                (void)cut;
            }
            return -1;
        }
        done += (size_t)wrote;
    }
    return 0;
}

// J2534 libraries on Linux and macOS register in ~/.passthru, one file per
// device (registration_posix.h reads one).
namespace {

const char kRegistrationFolder[] = ".passthru";
// A registration is a few hundred bytes; anything far larger is not one.
const long kRegistrationSizeMax = 1024 * 1024;

int HomeFolder(std::string *home) {
    const char *variable = getenv("HOME");
    if (variable != nullptr && variable[0] != '\0') {
        *home = variable;
        return 0;
    }
    struct passwd *entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') {
        return -1;
    }
    *home = entry->pw_dir;
    return 0;
}

bool EndsWith(const std::string &text, const char *suffix) {
    size_t length = strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

int ReadWholeFile(const std::string &path, std::string *text) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    char chunk[4096];
    size_t got;
    int result = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, got);
        if ((long)text->size() > kRegistrationSizeMax) {
            result = -1;
            break;
        }
    }
    if (ferror(file)) {
        result = -1;
    }
    fclose(file);
    return result;
}

} // namespace

int FindRegisteredLibrary(const char *deviceKey, PathChar *path, size_t capacity) {
    std::string home;
    if (HomeFolder(&home) != 0) {
        return -1;
    }
    std::string folder = home + "/" + kRegistrationFolder;
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return -1;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (EndsWith(name, ".json")) {
            names.push_back(name);
        }
    }
    closedir(directory);
    std::sort(names.begin(), names.end());

    // The first registration of the device wins.
    for (const std::string &name : names) {
        std::string text;
        if (ReadWholeFile(folder + "/" + name, &text) != 0) {
            continue;
        }
        RegistrationResult found =
            ReadRegistration(text.data(), text.size(), deviceKey, home.c_str(), path, capacity);
        if (found != kRegistrationOther) {
            return found == kRegistrationFound ? 0 : -1;
        }
    }
    return -1;
}
