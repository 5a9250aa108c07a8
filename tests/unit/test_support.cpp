/*
 * Three guard classes change something outside themselves in the constructor and undo it in the
 * destructor, while free functions move bytes to and from files and streams. The working directory
 * and HOME belong to the whole process, so guards of the same kind must end in the reverse order
 * of their creation, as nested scopes do. Detected failures go through ADD_FAILURE, which marks
 * the test failed but lets it run on, so callers may go on with an empty path, empty bytes or a
 * null stream.
 */
#include "test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "temp_folder.h"

TempFolder::TempFolder() {
    char made[4096];
    if (MakeTempFolder("kestrune-unit", made, sizeof made) != 0) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return;
    }
    path_ = made;
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        RemoveTree(path_.c_str());
    }
}

std::string TempFolder::At(const std::string &relative) const {
    return path_ + "/" + relative;
}

WorkingDirectory::WorkingDirectory(const std::string &folder) {
    // With a null buffer getcwd allocates the result, hence the free. On failure previous_ stays
    // empty and the destructor changes nothing.
    char *current = getcwd(nullptr, 0);
    if (current != nullptr) {
        previous_ = current;
        free(current);
    }
    if (chdir(folder.c_str()) != 0) {
        ADD_FAILURE() << "chdir failed for " << folder;
    }
}

WorkingDirectory::~WorkingDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        ADD_FAILURE() << "chdir back failed for " << previous_;
    }
}

HomeVariable::HomeVariable(const std::string &folder) {
    const char *home = getenv("HOME");
    hadHome_ = home != nullptr;
    if (hadHome_) {
        previous_ = home;
    }
    setenv("HOME", folder.c_str(), 1);
}

HomeVariable::~HomeVariable() {
    if (hadHome_) {
        setenv("HOME", previous_.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    if (WriteWholeFile(path.c_str(), bytes) != 0) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

std::string ReadFileBytes(const std::string &path) {
    std::string bytes;
    if (ReadWholeFile(path.c_str(), &bytes) != 0) {
        ADD_FAILURE() << "cannot read " << path;
    }
    return bytes;
}

FILE *StreamWithText(const std::string &bytes) {
    FILE *stream = tmpfile();
    if (stream == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return nullptr;
    }
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        ADD_FAILURE() << "cannot write the stream's text";
    }
    rewind(stream);
    return stream;
}

std::string FileContents(FILE *file) {
    // Bytes still in the stream's buffer are not counted by fstat, so they are pushed out first.
    fflush(file);
    int fd = fileno(file);
    struct stat status;
    if (fstat(fd, &status) != 0) {
        ADD_FAILURE() << "fstat failed";
        return std::string();
    }
    std::string bytes((size_t)status.st_size, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        // pread may return less than asked, so the loop resumes at done: 6 bytes of 10, then the
        // other 4.
        ssize_t got = pread(fd, &bytes[done], bytes.size() - done, (off_t)done);
        if (got <= 0) {
            ADD_FAILURE() << "pread failed";
            break;
        }
        done += (size_t)got;
    }
    return bytes;
}
