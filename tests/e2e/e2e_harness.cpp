/*
 * Gives each test a fresh folder, starts the real program in it and clears both away afterwards.
 * SetUp picks the target and makes the folder; the test then writes its config and scenario there
 * before calling Start, which fills the next slot of programs with its output and trace paths and
 * launches it. TearDown kills what those slots hold, then removes the folder unless the test
 * failed.
 */
#include "e2e_harness.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "file_bytes.h"
#include "registration_file.h"
#include "temp_folder.h"

namespace {

const char kTraceName[] = "vecu-trace.txt";
const char kPrefixReadyMark[] = ".kestrune-prefix-ready";

} // namespace

// The count and the folder name are cleared before the first assertion because gtest still calls
// TearDown after a fatal failure here, and TearDown reads both.
void E2eTest::SetUp() {
    programCount = 0;
    folder[0] = '\0';
    std::string problem;
    targetReady = LoadTarget(&target, &problem) == 0;
    // Loud, not skipped: a Wine run without Wine or the Windows build fails.
    ASSERT_TRUE(targetReady) << problem;
    ASSERT_EQ(0, MakeTempFolder("kestrune-e2e", folder, sizeof folder)) << strerror(errno);
}

void E2eTest::TearDown() {
    for (int i = 0; i < programCount; i++) {
        KillNow(&programs[i]);
    }
    // Still empty when SetUp stopped at the target, so there is no folder to remove.
    if (folder[0] == '\0') {
        return;
    }
    if (HasFailure()) {
        printf("The run's folder is kept: %s\n", folder);
    } else {
        RemoveTree(folder);
    }
}

bool E2eTest::OnWine() const {
    return target.kind == kWineTarget;
}

std::string E2eTest::PathOf(const char *relative) const {
    return std::string(folder) + "/" + relative;
}

void E2eTest::WriteFile(const char *relative, const std::string &text) {
    std::string path = PathOf(relative);
    ASSERT_EQ(0, WriteWholeFile(path.c_str(), text)) << path << ": " << strerror(errno);
}

void E2eTest::MakeFolder(const char *relative) {
    std::string path = PathOf(relative);
    ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path << ": " << strerror(errno);
}

// The newline put before the trace line keeps it a line of its own when the scenario's last line
// has no end.
void E2eTest::WriteScenario(const std::string &scenario, const char *dir) {
    std::string name = dir[0] == '\0' ? std::string("vecu.txt") : std::string(dir) + "/vecu.txt";
    WriteFile(name.c_str(), scenario + "\ntrace " + kTraceName + "\n");
}

// A slot is counted only once its program has started, so after a failed start the next call uses
// the same slot and file numbers again. The first program writes to stdout-1.txt and stderr-1.txt.
Program *E2eTest::Start(Registration registration, const char *dir,
                        const std::vector<std::string> &arguments) {
    if (!targetReady || programCount == kProgramsMax) {
        ADD_FAILURE() << "no program can be started";
        return nullptr;
    }
    Program *program = &programs[programCount];
    *program = Program();
    program->underWine = OnWine();
    std::string index = std::to_string(programCount + 1);
    std::string workDir = dir[0] == '\0' ? std::string(folder) : PathOf(dir);
    CopyText(program->stdoutPath, PathOf(("stdout-" + index + ".txt").c_str()).c_str());
    CopyText(program->stderrPath, PathOf(("stderr-" + index + ".txt").c_str()).c_str());
    CopyText(program->output.path, program->stdoutPath);
    CopyText(program->trace.path, (workDir + "/" + kTraceName).c_str());

    // Under Wine the registration is in the registry of a prefix made
    // beforehand; on Linux it is written into the run's HOME now.
    std::string home = PathOf("home");
    std::string prefix;
    if (OnWine()) {
        // Indexed by Registration, so the order must match the enum: kLibraryMissing is 2 and
        // picks "missing".
        static const char *const prefixes[] = {"registered", "unregistered", "missing"};
        prefix = std::string(target.prefixRoot) + "/" + prefixes[registration];
        if (!FileExists((prefix + "/" + kPrefixReadyMark).c_str())) {
            ADD_FAILURE() << "the Wine prefix " << prefix
                          << " is not made: the wine-prefixes fixture must run first "
                             "(ctest -L wine runs it)";
            return nullptr;
        }
    } else {
        mkdir(home.c_str(), 0755);
        if (registration != kUnregistered) {
            // For kLibraryMissing the entry is written all the same, but names a library in a
            // folder the harness never makes.
            std::string library = registration == kRegistered ? std::string(target.library)
                                                              : PathOf("no-such-folder/libvecu.so");
            if (WriteRegistration(home.c_str(), "vecu.json", library) != 0) {
                ADD_FAILURE() << "cannot register the library in " << home;
                return nullptr;
            }
        }
    }
    if (StartProgram(program, &target, workDir, arguments,
                     ProgramEnvironment(&target, home, prefix)) != 0) {
        return nullptr;
    }
    programCount++;
    return program;
}
