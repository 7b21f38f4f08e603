#include "SystemCallFilter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#if defined(__x86_64__)
#include <asm/prctl.h>
#endif
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestro::worker {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t auditArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArchitecture = AUDIT_ARCH_AARCH64;
#endif

constexpr std::uint32_t allowed = SECCOMP_RET_ALLOW;
constexpr std::uint32_t refused = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t unknownToTheKernel = SECCOMP_RET_ERRNO | ENOSYS;
// The call is skipped and reports success.
constexpr std::uint32_t withoutEffect = SECCOMP_RET_ERRNO | 0;

// Calls allowed with any arguments: reading, writing and closing what the helper has open, its files' status, the
// names in a folder it could open (PDF drawing lists the system's fonts when it first needs one),
// memory, time, threads waiting on and waking each other (Qt's threads wake through an
// eventfd or a pipe, a sanitizer-built helper tests memory through a pipe: neither reaches outside the process),
// signal handlers, ending.
// clang-format off
constexpr std::uint32_t plainCalls[]{
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_pwrite64, SYS_lseek, SYS_close, SYS_dup,
    SYS_dup3, SYS_newfstatat, SYS_fstat, SYS_statx, SYS_getdents64,
    SYS_brk, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise,
    SYS_clock_gettime, SYS_clock_getres, SYS_clock_nanosleep, SYS_nanosleep, SYS_gettimeofday,
    SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_set_tid_address, SYS_sched_yield, SYS_sched_getaffinity,
    SYS_pipe2, SYS_eventfd2,
    SYS_gettid, SYS_getpid, SYS_getppid, SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getrandom, SYS_uname,
    SYS_sysinfo, SYS_getrlimit,
    SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack, SYS_restart_syscall,
    SYS_exit, SYS_exit_group};
// What placing entries in a staging folder adds: removing unfinished files (folders are made by a narrowed rule).
constexpr std::uint32_t stagingCalls[]{SYS_unlinkat};
// What a program that replaces the helper adds: asking for its working folder and file mask, and whether a path
// exists (the loader's first question). Processors without the older calls name paths through the "at" forms only.
constexpr std::uint32_t replacementCalls[]{SYS_getcwd, SYS_umask, SYS_faccessat,
#if defined(SYS_access)
                                           SYS_access,
#endif
};
// Setting a mode by path.
constexpr std::uint32_t modeByPathCalls[]{
#if defined(SYS_chmod)
    SYS_chmod,
#endif
    SYS_fchmodat};
// clang-format on

constexpr std::uint64_t setIdAndSticky = S_ISUID | S_ISGID | S_ISVTX;

// The flags with which the C library makes a thread, and those it may add; whatever else clone is asked for makes
// a process, or a thread in namespaces of its own.
constexpr std::uint64_t threadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
constexpr std::uint64_t optionalThreadFlags =
    CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID | CLONE_CHILD_SETTID | CLONE_DETACHED;

// The call is made when argument `index`, masked, equals `value`.
struct ArgumentIs {
    unsigned index;
    std::uint64_t mask;
    std::uint64_t value;
};

struct Rule {
    std::uint32_t call;
    std::vector<ArgumentIs> conditions;
    std::uint32_t action = allowed;
};

// The program's one start: through the helper's descriptor, which the start closes. The kernel ignores the descriptor
// of a start by absolute path, so what a later start could reach is refused by SingleStart, not here.
std::vector<Rule> replacementRules(const SystemCallFilter::Replacement &replacement, SystemCallFilter::Writes writes) {
    constexpr std::uint64_t all = ~0ULL;
    std::vector<Rule> rules{
        {SYS_execveat, {{0, all, static_cast<std::uint64_t>(replacement.program)}, {4, all, AT_EMPTY_PATH}}},
        // Whether its output is a terminal; no other control of a terminal or device.
        {SYS_ioctl, {{1, all, TCGETS}}},
    };
#if defined(__x86_64__)
    // The loader sets the thread pointer of the program's first thread.
    rules.push_back({SYS_arch_prctl, {{0, all, ARCH_SET_FS}}});
#endif
    if (writes == SystemCallFilter::Writes::stagingFiles) {
#if defined(SYS_mkdir)
        // Folders made by path, where the file confinement lets folders be made: in the staging folder; never set-id
        // or sticky.
        rules.push_back({SYS_mkdir, {{1, setIdAndSticky, 0}}});
#endif
        // Output files opened for writing only, which the file confinement allows in the staging folder alone, are
        // made new by emptying them, never set-id or sticky; a file opened to be read is still never emptied.
        rules.push_back({SYS_openat, {{2, O_ACCMODE, O_WRONLY}, {3, setIdAndSticky, 0}}});
        // It sets each placed item's mode by path, which the file confinement does not cover (any file of the
        // user's could be changed) and which it takes for a failed extraction when refused: the items keep the
        // modes they were made with.
        for (const auto call : modeByPathCalls) {
            rules.push_back({call, {}, withoutEffect});
        }
    }
    return rules;
}

std::vector<Rule> narrowedCalls(pid_t self, SystemCallFilter::Writes writes) {
    constexpr std::uint64_t all = ~0ULL;
    const auto ownProcess = static_cast<std::uint64_t>(self);
    const bool placesFiles = writes == SystemCallFilter::Writes::stagingFiles;
    // Every rule that narrows a call's arguments; the escape probe tries each one's way around.
    std::vector<Rule> rules{
        // Opening below what the file confinement grants, never truncating: Landlock before its third version lets
        // a file that may only be read be emptied by opening it for reading with O_TRUNC. A helper that places files
        // makes them new, never set-id or sticky; one that writes nothing opens for reading only.
        placesFiles ? Rule{SYS_openat, {{2, O_TRUNC, 0}, {3, setIdAndSticky, 0}}}
                    : Rule{SYS_openat, {{2, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY}}},
        {SYS_clone, {{0, ~(threadFlags | optionalThreadFlags), 0}, {0, threadFlags, threadFlags}}},
        {SYS_clone3, {}, unknownToTheKernel},
        // abort() and raise() signal the calling thread through its process.
        {SYS_tgkill, {{0, all, ownProcess}}},
        {SYS_kill, {{0, all, ownProcess}}},
        // Reading its own limits; raising them is refused.
        {SYS_prlimit64, {{0, all, 0}, {2, all, 0}}},
        {SYS_prctl, {{0, all, PR_SET_NAME}}},
        {SYS_prctl, {{0, all, PR_GET_NAME}}},
    };
    // Copying descriptors and their flags. No owner, signal, lease or notify command: each makes the kernel signal
    // a process the helper names, and O_ASYNC turns a descriptor's owner into the target of SIGIO.
    for (const std::uint64_t command : {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL}) {
        rules.push_back({SYS_fcntl, {{1, all, command}}});
    }
    rules.push_back({SYS_fcntl, {{1, all, F_SETFL}, {2, O_ASYNC, 0}}});
    if (placesFiles) {
        // Folders without a set-id or sticky bit. The engine sets the permissions and times of what is placed, so
        // no helper changes a file's times: the archive's own would be in reach.
        rules.push_back({SYS_mkdirat, {{2, setIdAndSticky, 0}}});
    }
    return rules;
}

constexpr std::uint32_t argumentOffset(unsigned index, bool high) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t) +
                                      (high ? sizeof(std::uint32_t) : 0));
}

class ProgramWriter {
public:
    void load(std::uint32_t offset) {
        add(BPF_LD | BPF_W | BPF_ABS, offset);
        holdsCall_ = offset == offsetof(seccomp_data, nr);
    }
    void loadCall() { load(offsetof(seccomp_data, nr)); }
    void give(std::uint32_t action) { add(BPF_RET | BPF_K, action); }
    // Refuses the call when comparing the accumulator with `value` comes out as `outcome`.
    void refuseWhen(std::uint16_t comparison, std::uint32_t value, bool outcome) {
        const std::uint8_t skipIfTrue = outcome ? 0 : 1;
        program_.push_back({static_cast<std::uint16_t>(BPF_JMP | comparison | BPF_K), skipIfTrue,
                            static_cast<std::uint8_t>(1 - skipIfTrue), value});
        give(refused);
    }

    // A rule whose conditions fail falls through to the next rule, so rules for one call are alternatives.
    void rule(const Rule &rule) {
        std::vector<sock_filter> body;
        std::vector<std::size_t> exits;
        for (const auto &condition : rule.conditions) {
            for (const bool high : {false, true}) {
                const auto bits = static_cast<std::uint32_t>(high ? condition.mask >> 32 : condition.mask);
                if (bits == 0) {
                    continue;
                }
                body.push_back({BPF_LD | BPF_W | BPF_ABS, 0, 0, argumentOffset(condition.index, high)});
                if (bits != ~0U) {
                    body.push_back({BPF_ALU | BPF_AND | BPF_K, 0, 0, bits});
                }
                const auto value = static_cast<std::uint32_t>(high ? condition.value >> 32 : condition.value);
                exits.push_back(body.size());
                body.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, 0, value});
            }
        }
        body.push_back({BPF_RET | BPF_K, 0, 0, rule.action});
        for (const auto exit : exits) {
            body[exit].jf = static_cast<std::uint8_t>(body.size() - exit - 1);
        }
        if (!holdsCall_) {
            loadCall();
        }
        program_.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, static_cast<std::uint8_t>(body.size()), rule.call});
        program_.insert(program_.end(), body.begin(), body.end());
        // A failed condition leaves an argument in the accumulator for the next rule.
        holdsCall_ = rule.conditions.empty();
    }

    std::vector<sock_filter> take() { return std::move(program_); }

private:
    void add(std::uint16_t code, std::uint32_t value) { program_.push_back({code, 0, 0, value}); }

    std::vector<sock_filter> program_;
    bool holdsCall_ = false;
};

} // namespace

std::vector<sock_filter> SystemCallFilter::program([[maybe_unused]] pid_t self, [[maybe_unused]] Writes writes,
                                                  [[maybe_unused]] std::optional<Replacement> replacement) {
#if defined(__x86_64__) || defined(__aarch64__)
    ProgramWriter writer;
    writer.load(offsetof(seccomp_data, arch));
    writer.refuseWhen(BPF_JEQ, auditArchitecture, false);
    writer.loadCall();
#if defined(__x86_64__)
    // The x32 calling convention numbers the same calls anew; no helper uses it.
    writer.refuseWhen(BPF_JGT, 0x3FFFFFFF, true);
#endif
    for (const auto call : plainCalls) {
        writer.rule({call, {}});
    }
    if (writes == Writes::stagingFiles) {
        for (const auto call : stagingCalls) {
            writer.rule({call, {}});
        }
    }
    for (const auto &rule : narrowedCalls(self, writes)) {
        writer.rule(rule);
    }
    if (replacement) {
        for (const auto call : replacementCalls) {
            writer.rule({call, {}});
        }
        for (const auto &rule : replacementRules(*replacement, writes)) {
            writer.rule(rule);
        }
    }
    writer.give(refused);
    return writer.take();
#else
    return {};
#endif
}

} // namespace kestro::worker
