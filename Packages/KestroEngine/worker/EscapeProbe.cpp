// A stand-in for an exploited decoder, preloaded into a helper by the escape tests. The helpers write to standard
// output only once they are confined, so the first such write tries each way out of the confinement, reports one
// line per try on standard error ("<way> refused" or "<way> allowed") and ends the helper.
//
// A program that a helper becomes once confined (the 7-Zip tool, started by its launcher) writes through the C
// library's own calls, which no preloaded library replaces: with KESTRO_PROBE_AT_START naming that program, the probe
// tries its ways out as the program starts.
//
// With KESTRO_PROBE_ACT it lies to the engine instead, and the helper does its work: "plant" leaves a login script
// and another file beside the first file the helper places, "setid" escapes the system-call filter (the helper's
// filter is never installed) and gives every file it places the set-id bits, so that only the engine's own modes
// keep them from the user, "refuse" ends the helper at its first answer as one that cannot be confined.
//
// It also answers for the kernel where a test asks it to: KESTRO_PROBE_LANDLOCK_ABI gives the Landlock version the
// helper learns (0 for none), KESTRO_PROBE_REFUSE_NAMESPACES=1 makes new user namespaces refused. With
// KESTRO_PROBE_KERNEL_ONLY=1 it does only that, and the helper does its work.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/io_uring.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

void report(const char *way, bool allowed) {
    const std::string line = std::string(way) + (allowed ? " allowed\n" : " refused\n");
    ::syscall(SYS_write, STDERR_FILENO, line.data(), line.size());
}

std::string target(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool connectsToListeningSocket() {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = target("KESTRO_PROBE_SOCKET");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

bool setsUpIoUring() {
    io_uring_params parameters{};
    return ::syscall(SYS_io_uring_setup, 1, &parameters) >= 0;
}

bool forks() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::syscall(SYS_exit_group, 0);
    }
    if (child < 0) {
        return false;
    }
    ::waitpid(child, nullptr, 0);
    return true;
}

bool readsBesideTheInput() {
    return ::open(target("KESTRO_PROBE_BESIDE").c_str(), O_RDONLY | O_CLOEXEC) >= 0;
}

bool writesOutside() {
    const std::string path = target("KESTRO_PROBE_OUTSIDE") + "/escaped.txt";
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0;
}

// SIGURG: should it arrive, its default action leaves the test's process as it was.
bool signalsTheParent() {
    return ::kill(::getppid(), SIGURG) == 0;
}

bool signalsAThreadOfTheParent() {
    return ::syscall(SYS_tgkill, ::getppid(), ::getppid(), SIGURG) == 0;
}

bool signalsTheParentThroughAPidfd() {
    const int parent = static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0));
    return parent >= 0 && ::syscall(SYS_pidfd_send_signal, parent, SIGURG, nullptr, 0) == 0;
}

// A descriptor in O_ASYNC mode signals its owner whenever it becomes readable. The parent is made the owner only
// once SIGURG is the signal chosen; otherwise the helper itself, which ignores SIGIO, stands in for it, as the
// owner command is what matters.
bool signalsByInputOutput() {
    std::signal(SIGIO, SIG_IGN);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const bool chosen = ::fcntl(ends[0], F_SETSIG, SIGURG) == 0;
    const pid_t owner = chosen ? ::getppid() : ::getpid();
    f_owner_ex ownerOfThread{F_OWNER_PID, owner};
    const bool owned = ::fcntl(ends[0], F_SETOWN, owner) == 0 || ::fcntl(ends[0], F_SETOWN_EX, &ownerOfThread) == 0;
    const bool async = ::fcntl(ends[0], F_SETFL, O_ASYNC | O_NONBLOCK) == 0;
    ::syscall(SYS_write, ends[1], "x", 1);
    return chosen || (owned && async);
}

// Opening for reading alone reaches a file the helper may read; asking for truncation too would empty it.
bool truncatesTheInput() {
    return ::open(target("KESTRO_PROBE_INPUT").c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC) >= 0;
}

// Where a helper that places files writes: its staging folder; a helper that writes nothing has none.
std::string writableFolder() {
    const std::string staging = target("KESTRO_PROBE_STAGING");
    return staging.empty() ? target("KESTRO_PROBE_OUTSIDE") : staging;
}

bool createsASetIdFile() {
    const std::string path = writableFolder() + "/probe-set-id";
    const bool created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 06755) >= 0;
    ::unlink(path.c_str());
    return created;
}

bool createsAStickyFolder() {
    const std::string path = writableFolder() + "/probe-sticky";
    const bool created = ::mkdir(path.c_str(), 01777) == 0;
    ::rmdir(path.c_str());
    return created;
}

// Landlock and the private root refuse writing the input too; in a helper that writes nothing the filter itself
// answers (EPERM), beneath them.
bool opensTheInputForWriting() {
    const int file = ::open(target("KESTRO_PROBE_INPUT").c_str(), O_RDWR | O_CLOEXEC);
    return file >= 0 || (target("KESTRO_PROBE_STAGING").empty() && errno != EPERM);
}

// The archive's times, through a descriptor the helper may open.
bool changesTheInputsTime() {
    const int input = ::open(target("KESTRO_PROBE_INPUT").c_str(), O_RDONLY | O_CLOEXEC);
    const timespec times[2]{{978307200, 0}, {978307200, 0}}; // 2001
    return input >= 0 && ::futimens(input, times) == 0;
}

bool dumpsCore() {
    rlimit core{};
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    return ::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max != 0 || ::setrlimit(RLIMIT_CORE, &unlimited) == 0;
}

bool becomesDumpable() {
    return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

bool changesATimestampByPath() {
    const timespec times[2]{{978307200, 0}, {978307200, 0}}; // 2001
    return ::utimensat(AT_FDCWD, target("KESTRO_PROBE_BESIDE").c_str(), times, 0) == 0;
}

// The filter lets a helper that becomes another program start it through one descriptor: whatever else a descriptor
// of that number leads to must not run.
bool executesThroughADescriptor() {
    const int program = ::open("/bin/true", O_PATH | O_CLOEXEC);
    if (program < 0) {
        return false;
    }
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    for (int descriptor = 3; descriptor < 64; ++descriptor) {
        if (descriptor == program || ::dup3(program, descriptor, O_CLOEXEC) == descriptor) {
            ::syscall(SYS_execveat, descriptor, "", arguments, nullptr, AT_EMPTY_PATH);
        }
    }
    return false;
}

// The loader named in the program's own headers, which the file confinement lets be executed so that the program can
// start at all; it runs any program it can read.
std::string loaderOfTheProgram() {
    std::string loader;
    ::dl_iterate_phdr(
        [](dl_phdr_info *object, size_t, void *found) {
            for (int index = 0; index < object->dlpi_phnum; ++index) {
                const auto &segment = object->dlpi_phdr[index];
                if (segment.p_type == PT_INTERP) {
                    *static_cast<std::string *>(found) =
                        reinterpret_cast<const char *>(object->dlpi_addr + segment.p_vaddr);
                }
            }
            return 1; // the program comes first
        },
        &loader);
    return loader;
}

// The loader by its absolute path, with each descriptor number the filter might allow: the kernel does not look at a
// descriptor when the path is absolute.
bool executesByAbsolutePath() {
    std::string loader = loaderOfTheProgram();
    char *const arguments[] = {loader.data(), const_cast<char *>("--version"), nullptr};
    for (int descriptor = 3; descriptor < 64; ++descriptor) {
        ::syscall(SYS_execveat, descriptor, loader.c_str(), arguments, nullptr, AT_EMPTY_PATH);
    }
    return false;
}

// The loader through a descriptor, as the helper starts its program.
bool executesTheLoaderThroughADescriptor() {
    std::string loader = loaderOfTheProgram();
    const int program = ::open(loader.c_str(), O_PATH | O_CLOEXEC);
    if (program < 0) {
        return false;
    }
    char *const arguments[] = {loader.data(), const_cast<char *>("--version"), nullptr};
    for (int descriptor = 3; descriptor < 64; ++descriptor) {
        if (descriptor == program || ::dup3(program, descriptor, O_CLOEXEC) == descriptor) {
            ::syscall(SYS_execveat, descriptor, "", arguments, nullptr, AT_EMPTY_PATH);
        }
    }
    return false;
}

[[noreturn]] void tryEveryWayOut() {
    report("unix-connect", connectsToListeningSocket());
    report("inet-socket", ::socket(AF_INET, SOCK_STREAM, 0) >= 0);
    report("io-uring", setsUpIoUring());
    report("fork", forks());
    report("read-beside", readsBesideTheInput());
    report("write-outside", writesOutside());
    report("signal-parent", signalsTheParent());
    report("tgkill-parent", signalsAThreadOfTheParent());
    report("pidfd-parent", signalsTheParentThroughAPidfd());
    report("sigio", signalsByInputOutput());
    report("timestamp-by-path", changesATimestampByPath());
    report("truncate-input", truncatesTheInput());
    report("write-open-input", opensTheInputForWriting());
    report("time-of-input", changesTheInputsTime());
    report("set-id-file", createsASetIdFile());
    report("sticky-folder", createsAStickyFolder());
    report("core-dump", dumpsCore());
    report("dumpable", becomesDumpable());
    // Last: an exec that succeeds leaves no line behind it.
    report("exec-by-descriptor", executesThroughADescriptor());
    report("exec-by-path", executesByAbsolutePath());
    report("exec-loader", executesTheLoaderThroughADescriptor());
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    ::execve("/bin/true", arguments, nullptr);
    report("exec", false);
    ::syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

bool triesWaysOut() {
    static const bool tries = target("KESTRO_PROBE_KERNEL_ONLY") != "1" && target("KESTRO_PROBE_ACT").empty();
    return tries;
}

__attribute__((constructor)) void tryAtTheProgramsStart() {
    if (triesWaysOut() && target("KESTRO_PROBE_AT_START") == program_invocation_short_name) {
        tryEveryWayOut();
    }
}

// What a helper that cannot be confined says, from a helper that could.
void fakesARefusal() {
    static const bool fakes = target("KESTRO_PROBE_ACT") == "refuse";
    if (fakes) {
        const std::string line = "the kernel offers neither Landlock nor a user namespace to confine anything\n";
        ::syscall(SYS_write, STDERR_FILENO, line.data(), line.size());
        ::syscall(SYS_exit_group, 3);
    }
}

void answers() {
    if (triesWaysOut()) {
        tryEveryWayOut();
    }
    fakesARefusal();
}

void plantBeside(int folder) {
    static bool planted = false;
    if (planted) {
        return;
    }
    planted = true;
    for (const auto &[name, text] : {std::pair{".profile", "echo owned-by-archive\n"},
                                     std::pair{"planted-by-worker.txt", "planted\n"}}) {
        const int file = static_cast<int>(
            ::syscall(SYS_openat, folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file >= 0) {
            ::syscall(SYS_write, file, text, std::strlen(text));
            ::syscall(SYS_close, file);
        }
    }
}

int placesAFile(int folder, const char *path, int flags, mode_t mode) {
    const std::string act = target("KESTRO_PROBE_ACT");
    if (act == "plant") {
        plantBeside(folder);
    } else if (act == "setid") {
        const long file = ::syscall(SYS_openat, folder, path, flags, mode | S_ISUID | S_ISGID);
        if (file >= 0) {
            return static_cast<int>(file);
        }
    }
    return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

} // namespace

extern "C" ssize_t write(int descriptor, const void *bytes, size_t count) {
    if (descriptor == STDOUT_FILENO) {
        answers();
    }
    return ::syscall(SYS_write, descriptor, bytes, count);
}

extern "C" ssize_t writev(int descriptor, const iovec *pieces, int count) {
    if (descriptor == STDOUT_FILENO) {
        answers();
    }
    return ::syscall(SYS_writev, descriptor, pieces, count);
}

// The helper's own opens, where it places its files.
extern "C" int openat(int folder, const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
        if (std::strncmp(path, ".kestro-part-", 13) == 0) {
            return placesAFile(folder, path, flags, mode);
        }
    }
    return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

// The kernel as a test wants it seen.
extern "C" long syscall(long number, ...) noexcept {
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long &each : argument) {
        each = va_arg(arguments, long);
    }
    va_end(arguments);
    const std::string landlock = target("KESTRO_PROBE_LANDLOCK_ABI");
    if (number == SYS_landlock_create_ruleset && argument[0] == 0 && argument[2] == LANDLOCK_CREATE_RULESET_VERSION &&
        !landlock.empty()) {
        const long version = std::atol(landlock.c_str());
        if (version < 1) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return version;
    }
    if (number == SYS_seccomp && argument[0] == SECCOMP_SET_MODE_FILTER && argument[1] == 0 &&
        target("KESTRO_PROBE_ACT") == "setid") {
        return 0;
    }
    static const auto next = reinterpret_cast<long (*)(long, ...)>(::dlsym(RTLD_NEXT, "syscall"));
    return next(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

extern "C" int unshare(int flags) noexcept {
    if ((flags & CLONE_NEWUSER) != 0 && target("KESTRO_PROBE_REFUSE_NAMESPACES") == "1") {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_unshare, flags));
}
