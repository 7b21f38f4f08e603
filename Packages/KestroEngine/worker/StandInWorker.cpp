// A stand-in for the archive worker in tests: reads the request like the real one, then misbehaves as its argument
// says. "silent" answers nothing and never ends; "crash" dies by a signal.
#include <unistd.h>

#include <csignal>
#include <cstring>

int main(int argc, char **argv) {
    char buffer[4096];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        std::raise(SIGSEGV);
    }
    for (;;) {
        ::pause();
    }
}
