#include "Confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "PrivateRoot.h"

namespace kestro::worker {

namespace {

[[noreturn]] void throwErrno(const char *what) {
    throw std::system_error(errno, std::system_category(), what);
}

std::int64_t presentAddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// The file-system rights of each Landlock ABI: version 1 knows 13, version 2 adds linking across folders, version 3
// truncation. Every right the kernel knows is handled, so that whatever no rule grants is refused.
constexpr std::uint64_t fileRightsOfVersion1 = (1ULL << 13) - 1;
constexpr std::uint64_t referRight = 1ULL << 13;
constexpr std::uint64_t truncateRight = 1ULL << 14;
constexpr std::uint64_t readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// What the link-refusing staging writer needs: walk and make folders, make, write and rename regular files within a
// folder, remove its unfinished ones. Renames never move between folders, so no "refer" right.
constexpr std::uint64_t stagingRights = LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                        LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                        LANDLOCK_ACCESS_FS_REMOVE_FILE;

// The ruleset's attributes as kernels with scopes (ABI 6) know them; the system's header knows only the first. A
// kernel that knows fewer fields accepts the longer form while the fields it does not know are zero.
struct RulesetAttributes {
    std::uint64_t handledFileRights = 0;
    std::uint64_t handledNetworkRights = 0;
    std::uint64_t scopes = 0;
};
// Within its own Landlock domain only: connecting to abstract Unix sockets, and sending signals.
constexpr std::uint64_t abstractSocketScope = 1ULL << 0;
constexpr std::uint64_t signalScope = 1ULL << 1;

std::uint64_t handledRights(long abi) {
    std::uint64_t rights = fileRightsOfVersion1;
    if (abi >= 2) {
        rights |= referRight;
    }
    if (abi >= 3) {
        rights |= truncateRight;
    }
    return rights;
}

// Where the C library finds its character-set converters and locales, which libarchive may load while it
// converts names; all of it is system files that every user can read.
constexpr std::array systemReadable{"/usr/lib", "/usr/lib64"};

constexpr std::uint64_t executeRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;

// Grants `folderRights` beneath a folder, or `fileRights` to a file.
void allow(int ruleset, const std::filesystem::path &path, std::uint64_t folderRights,
           std::uint64_t fileRights = LANDLOCK_ACCESS_FS_READ_FILE) {
    const UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!target.isOpen()) {
        return;
    }
    struct stat status {};
    if (::fstat(target.get(), &status) != 0) {
        return;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = S_ISDIR(status.st_mode) ? folderRights : fileRights;
    rule.parent_fd = target.get();
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        throwErrno("landlock_add_rule");
    }
}

void restrictWithLandlock(long abi, const std::vector<std::filesystem::path> &readable,
                          const std::optional<std::filesystem::path> &stagingFolder,
                          const std::vector<std::filesystem::path> &executable) {
    RulesetAttributes attributes;
    attributes.handledFileRights = handledRights(abi);
    if (abi >= 6) {
        attributes.scopes = abstractSocketScope | signalScope;
    }
    const UniqueFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (!ruleset.isOpen()) {
        throwErrno("landlock_create_ruleset");
    }
    for (const auto &path : readable) {
        allow(ruleset.get(), path, readRights);
    }
    if (stagingFolder) {
        // A program that makes its output files new by emptying them (the 7-Zip tool) needs the truncation right
        // where the kernel knows it; the system-call filter keeps every other helper from opening with truncation.
        allow(ruleset.get(), *stagingFolder, stagingRights | (handledRights(abi) & truncateRight));
    }
    for (const auto &program : executable) {
        allow(ruleset.get(), program, 0, executeRights);
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        throwErrno("PR_SET_NO_NEW_PRIVS");
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        throwErrno("landlock_restrict_self");
    }
}

std::string noFileConfinement(const std::string &helper) {
    return "the kernel offers neither Landlock nor a user namespace to confine " + helper + "'s files";
}

} // namespace

std::optional<std::string> Confinement::whyFilesCannotBeConfined(const std::string &helper) {
    static const bool confinable = [] {
        if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1) {
            return true;
        }
        // A child tries what a helper without Landlock does first; the program's own namespaces stay as they are.
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    if (confinable) {
        return std::nullopt;
    }
    return noFileConfinement(helper);
}

void Confinement::disableCoreDumps(bool undumpable) {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        throwErrno("setrlimit");
    }
    if (undumpable && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        throwErrno("PR_SET_DUMPABLE");
    }
}

void Confinement::limitAddressSpace(std::int64_t budget) {
    if (budget <= 0) {
        return;
    }
    const auto limit = static_cast<rlim_t>(presentAddressSpace() + budget);
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) {
        throwErrno("setrlimit");
    }
}

Confinement::FileConfinement Confinement::restrictFiles(const Files &files) {
    std::vector<std::filesystem::path> readable = files.readable;
    readable.insert(readable.end(), systemReadable.begin(), systemReadable.end());
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi >= 1) {
        restrictWithLandlock(abi, readable, files.stagingFolder, files.executable);
        return FileConfinement::landlock;
    }
    // Said before: once inside, the journal is out of reach.
    Log::engine().notice("Landlock is not available; " + files.helper +
                         " confines its files to a root of its own in a user namespace");
    // The root binds them as they lie, so that they stay executable.
    readable.insert(readable.end(), files.executable.begin(), files.executable.end());
    try {
        PrivateRoot::enter(readable, files.stagingFolder);
    } catch (const std::system_error &error) {
        throw std::system_error(error.code(), noFileConfinement(files.helper));
    }
    return FileConfinement::privateRoot;
}

void Confinement::filterSystemCalls(SystemCallFilter::Writes writes,
                                    std::optional<SystemCallFilter::Replacement> replacement) {
    auto program = SystemCallFilter::program(::getpid(), writes, replacement);
    if (program.empty()) {
        Log::engine().notice("No system-call filter for this processor; the helper runs without one");
        return;
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        throwErrno("PR_SET_NO_NEW_PRIVS");
    }
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
        throwErrno("seccomp");
    }
}

} // namespace kestro::worker
