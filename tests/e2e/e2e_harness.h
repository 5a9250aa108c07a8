// The end-to-end harness: runs the real program, on Linux or its Windows
// build under Wine, in a fresh working folder against the virtual ECU found
// through the real registration, and reads back what the run left behind:
// its output, its end, log.csv and the virtual ECU's call trace.
//
// One test source serves both targets. KESTRUNE_E2E_TARGET=wine picks the
// Windows build (kestrune.exe and vecu.dll, registered in a prefix made by
// the wine-prefixes.sh fixture); anything else, or nothing, picks Linux.
//
// The parts: process_control.h (the target, starting and waiting, Ctrl+C,
// how the program ended), trace_calls.h (the trace and the calls expected
// in it) and log_checks.h (log.csv, the console, the fatal exit). This file
// holds the fixture that ties them to a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_checks.h"
#include "process_control.h"
#include "trace_calls.h"

const int kProgramsMax = 5;

// How the interface library is registered for a run.
enum Registration { kRegistered, kUnregistered, kLibraryMissing };

// A fresh working folder and the programs run in it. The folder is removed
// after a passing test and kept (its path printed) after a failing one.
struct E2eTest : testing::Test {
    Target target;
    bool targetReady;
    char folder[kPathCapacity];
    Program programs[kProgramsMax];
    int programCount;

    void SetUp() override;
    void TearDown() override;

    bool OnWine() const;
    // folder + "/" + relative
    std::string PathOf(const char *relative) const;
    // Writes a file in the folder; the folders on its way must exist.
    void WriteFile(const char *relative, const std::string &text);
    void MakeFolder(const char *relative);
    // vecu.txt in dir (relative to the folder): the scenario, then the trace
    // line that writes vecu-trace.txt beside it.
    void WriteScenario(const std::string &scenario, const char *dir = "");
    // Starts the program in dir with these arguments. Null (and the test
    // fails) when it cannot be started.
    Program *Start(Registration registration, const char *dir = "",
                   const std::vector<std::string> &arguments = {});
};
