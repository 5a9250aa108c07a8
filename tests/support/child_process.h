// The programs the harnesses run, as child processes: the paths to them, the
// environment they get, their start and their forced end.
#pragma once

#include <stddef.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// folder + "/" + name into target. 0, or -1 when it does not fit.
int JoinPath(char *target, size_t capacity, const char *folder, const char *name);

// The program name in a folder of PATH, as a shell would find it. 0, or -1
// when no folder has it.
int FindInPath(const char *name, char *found, size_t capacity);

// This process's environment without the variables named (as "NAME="), then
// the added ones.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string> &removed,
                                            const std::vector<std::string> &added);

// Runs command (its first word the program's path) in workDir with this
// environment, the signal mask empty and SIGINT at its default action; in,
// out and err become its standard streams (-1 keeps this process's). Each
// descriptor given should be close-on-exec. The child's pid, or -1 when
// fork fails; a child that cannot go to workDir or run the program ends
// with status 126 or 127.
pid_t StartChild(const std::vector<std::string> &command,
                 const std::vector<std::string> &environment, const char *workDir, int in, int out,
                 int err);

// SIGKILL, then waits for the end; status and usage (either may be null)
// describe it.
void KillChild(pid_t pid, int *status, struct rusage *usage);
