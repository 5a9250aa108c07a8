/*
 * Starts the programs a harness needs and ends them by force. A path found along PATH can serve as
 * the first word of StartChild's command, EnvironmentWithout can supply its environment, and the
 * pid it returns goes to KillChild, which also reaps the child. Nothing is remembered between
 * calls.
 */
#include "child_process.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The pointers lead into the caller's strings, which must outlive them unchanged; execve finds the
// end by the closing null.
std::vector<char *> Words(std::vector<std::string> *words) {
    std::vector<char *> pointers;
    for (std::string &word : *words) {
        pointers.push_back(&word[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

int JoinPath(char *target, size_t capacity, const char *folder, const char *name) {
    int length = snprintf(target, capacity, "%s/%s", folder, name);
    // snprintf's length leaves out the terminator, so a length equal to capacity is already cut:
    // "a/b" is 3 long and needs 4.
    return length > 0 && (size_t)length < capacity ? 0 : -1;
}

int FindInPath(const char *name, char *found, size_t capacity) {
    const char *path = getenv("PATH");
    if (path == nullptr) {
        return -1;
    }
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && JoinPath(found, capacity, folder.c_str(), name) == 0 &&
            access(found, X_OK) == 0) {
            return 0;
        }
        start = end + 1;
    }
    return -1;
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string> &removed,
                                            const std::vector<std::string> &added) {
    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; entry++) {
        bool keep = true;
        for (const std::string &name : removed) {
            // The '=' check spares longer names: removing HOME drops HOME=/root but keeps
            // HOMEPAGE=x.
            keep = keep && (strncmp(*entry, name.c_str(), name.size()) != 0 ||
                            (*entry)[name.size()] != '=');
        }
        if (keep) {
            variables.push_back(*entry);
        }
    }
    variables.insert(variables.end(), added.begin(), added.end());
    return variables;
}

pid_t StartChild(const std::vector<std::string> &command,
                 const std::vector<std::string> &environment, const char *workDir, int in, int out,
                 int err) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = command;
    std::vector<std::string> variables = environment;
    std::vector<char *> argv = Words(&words);
    std::vector<char *> envp = Words(&variables);
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, so the default action must be set here.
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        sigaction(SIGINT, &standard, nullptr);
        // dup2 leaves close-on-exec off on the copy, so streams 0 to 2 survive execve.
        if (chdir(workDir) != 0 || (in >= 0 && dup2(in, 0) < 0) || (out >= 0 && dup2(out, 1) < 0) ||
            (err >= 0 && dup2(err, 2) < 0)) {
            // _exit, unlike exit, does not flush the stdio buffers copied from the parent, whose
            // text would otherwise come out twice.
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

void KillChild(pid_t pid, int *status, struct rusage *usage) {
    kill(pid, SIGKILL);
    int ended = 0;
    // A signal may interrupt the wait; stopping then would leave the child unreaped.
    while (wait4(pid, &ended, 0, usage) < 0 && errno == EINTR) {
    }
    if (status != nullptr) {
        *status = ended;
    }
}
