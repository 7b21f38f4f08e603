#include "KestroFinderExtension/ProcessProgramLauncher.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KestroSupport/UniqueFd.h"

extern char **environ;

namespace kestro {

namespace {

// The started program's side of the double fork. Only async-signal-safe calls: the file manager has threads.
[[noreturn]] void becomeProgram(const char *program, char *const arguments[], int devNull) {
    ::setsid();
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    // Signal dispositions and the mask the file manager set are not the program's.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::signal(signal, SIG_DFL);
    }
    ::execve(program, arguments, environ);
    ::_exit(127);
}

} // namespace

ProcessProgramLauncher::ProcessProgramLauncher(std::filesystem::path program) : program_(std::move(program)) {}

std::error_code ProcessProgramLauncher::open(const Url &link) {
    // Checked here because the started program's failures are never waited for.
    std::error_code error;
    if (program_.empty() || !std::filesystem::is_regular_file(program_, error) ||
        ::access(program_.c_str(), X_OK) != 0) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    const UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.isOpen()) {
        return {errno, std::system_category()};
    }
    // Everything the child needs is made before the fork: it may not allocate.
    std::string program = program_.string();
    std::string argument = link.absoluteString();
    const std::array<char *, 3> arguments{program.data(), argument.data(), nullptr};

    // The intermediate child ends at once, so the program is nobody's child here: the wait below is for that fork
    // alone, never for the program, and no zombie is left in the file manager. The program keeps the file manager's
    // environment (locale, translations, theme, scaling, the click's activation token) and gets a session of its own
    // so that it outlives the file manager.
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return {errno, std::system_category()};
    }
    if (intermediate == 0) {
        const pid_t started = ::fork();
        if (started == 0) {
            becomeProgram(arguments[0], arguments.data(), devNull.get());
        }
        ::_exit(started < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0) {
        if (errno != EINTR) {
            return {errno, std::system_category()};
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    return {};
}

} // namespace kestro
