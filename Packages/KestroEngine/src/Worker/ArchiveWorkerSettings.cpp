/*
 * Keeps one process-wide set of worker settings behind a mutex, hands out copies that a later
 * Scope cannot change, and works out the executable and the memory budget when their fields are
 * unset.
 */
#include "KestroEngine/ArchiveWorkerSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "KestroEngine/SevenZipLocator.h"

namespace kestro {

namespace {

constexpr std::int64_t smallestBudget = 512LL * 1024 * 1024;

std::mutex settingsLock;

ArchiveWorkerSettings &stored() {
    static ArchiveWorkerSettings settings;
    return settings;
}

} // namespace

ArchiveWorkerSettings ArchiveWorkerSettings::current() {
    const std::lock_guard guard(settingsLock);
    return stored();
}

std::filesystem::path ArchiveWorkerSettings::resolvedExecutable() const {
    if (!executable.empty()) {
        return executable;
    }
    // A variable that is set but empty counts as unset.
    if (const char *overridden = std::getenv(std::string(overrideEnvironmentKey).c_str());
        overridden != nullptr && *overridden != '\0') {
        return overridden;
    }
    return SevenZipLocator::mainBundleRoot() / helperRelativePath;
}

std::int64_t ArchiveWorkerSettings::resolvedMemoryBudget() const {
    if (memoryBudget > 0) {
        return memoryBudget;
    }
    const std::int64_t machine = static_cast<std::int64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    // A machine of 16 GiB gives 4 GiB; one of 1 GiB gives 512 MiB, since its quarter is only 256
    // MiB.
    return std::max(machine / 4, smallestBudget);
}

ArchiveWorkerSettings::Scope::Scope(ArchiveWorkerSettings settings) {
    const std::lock_guard guard(settingsLock);
    previous_ = std::exchange(stored(), std::move(settings));
}

// Nested scopes must end in reverse order: were the outer to end first, the inner would bring the
// outer's settings back.
ArchiveWorkerSettings::Scope::~Scope() {
    const std::lock_guard guard(settingsLock);
    stored() = std::move(previous_);
}

} // namespace kestro
