// The console entry point. Command-line arguments are not read.
#include "run/run_sequence.h"

#ifdef _WIN32
int wmain(int argc, wchar_t **argv, wchar_t **envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    return RunLogger();
}
#else
int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return RunLogger();
}
#endif
