// Preloaded into the keyring daemons that tests start: the daemon sends its warnings to the system log as well as to
// standard error, and the machine's journal is not the tests' to write. Its lines go to standard error alone.
#include <cstdarg>
#include <cstdio>

extern "C" {

void openlog(const char *, int, int) {}

void closelog() {}

void vsyslog(int, const char *format, va_list arguments) {
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

void syslog(int priority, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

// What a program built with _FORTIFY_SOURCE calls instead of the two above.
void __vsyslog_chk(int priority, int, const char *format, va_list arguments) {
    vsyslog(priority, format, arguments);
}

void __syslog_chk(int priority, int, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}
}
