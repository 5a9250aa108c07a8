// The unit tests' side of the test support: temporary folders, the working
// directory and HOME changed for one test and put back, and file contents,
// each failing the test when it cannot do its work. Built on the support
// library that every harness links (tests/support).
#pragma once

#include <stdio.h>

#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const {
        return path_;
    }
    // path() + "/" + relative
    std::string At(const std::string &relative) const;

  private:
    std::string path_;
};

// Makes folder the working directory until the object goes.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string &folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

  private:
    std::string previous_;
};

// Sets HOME to folder until the object goes; then HOME is as it was (unset
// if it was unset).
class HomeVariable {
  public:
    explicit HomeVariable(const std::string &folder);
    ~HomeVariable();
    HomeVariable(const HomeVariable &) = delete;
    HomeVariable &operator=(const HomeVariable &) = delete;

  private:
    bool hadHome_;
    std::string previous_;
};

// Writes bytes to path (made or replaced); creates no folders.
void WriteFileBytes(const std::string &path, const std::string &bytes);

// The whole file at path; fails the test when it cannot be read.
std::string ReadFileBytes(const std::string &path);

// A stream positioned at the start of bytes, read as the parameter file is.
// The caller closes it.
FILE *StreamWithText(const std::string &bytes);

// Everything written to an open file so far, read without moving the
// stream's position (the file's own bytes, after the stream is flushed).
std::string FileContents(FILE *file);
