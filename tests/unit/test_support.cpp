#include "test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrune-unit-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string TempFolder::At(const std::string &relative) const {
    return path_ + "/" + relative;
}

WorkingDirectory::WorkingDirectory(const std::string &folder) {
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return std::string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        ssize_t got = pread(fd, &bytes[done], bytes.size() - done, (off_t)done);
        if (got <= 0) {
            ADD_FAILURE() << "pread failed";
            break;
        }
        done += (size_t)got;
    }
    return bytes;
}
