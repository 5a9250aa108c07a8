/*
 * Kernel random bytes become the token's hex text, and the browser runs as a child process whose
 * id stays in a static variable until a later CollectBrowser call reaps it. The console functions
 * are empty here.
 */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include "live_system.h"

extern char **environ;

namespace {

// -1 when there is no child to reap. CollectBrowser tests for it because waitpid(-1) would take
// any child of the process.
pid_t browser = -1;

} // namespace

int MakeLiveToken(char token[33]) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // May be interrupted or return fewer bytes than asked, so the loop continues from got
        // until all 16 are there.
        ssize_t more = getrandom(bytes + got, sizeof bytes - got, 0);
        if (more < 0 && errno == EINTR) {
            continue;
        }
        if (more <= 0) {
            return -1;
        }
        got += (size_t)more;
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; i++) {
        // High half first: 0x3f gives '3', then 'f'.
        token[2 * i] = kHex[bytes[i] >> 4];
        token[2 * i + 1] = kHex[bytes[i] & 15];
    }
    token[32] = '\0';
    return 0;
}

int OpenInBrowser(const char *url) {
    // Its messages would mix with the view's: they go nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-open";
    char *arguments[] = {program, (char *)url, nullptr};
    pid_t child = -1;
    // Returns the error number itself and leaves errno out of it; child is used only after a 0.
    int failed = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    browser = child;
    return 0;
}

void CollectBrowser() {
    // With WNOHANG a running child gives 0, so the id is kept for the next call.
    if (browser > 0 && waitpid(browser, nullptr, WNOHANG) == browser) {
        browser = -1;
    }
}

void WatchConsoleEnd(void (*onEnd)(void *context), void *context) {
    (void)onEnd;
    (void)context;
}

void ConsoleEndDone() {}
