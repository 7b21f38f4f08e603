#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// How the engine runs its archive worker, the confined helper process that decodes every archive read through
// libarchive. Process-wide; tests replace it for a scope.
struct ArchiveWorkerSettings {
    static constexpr std::string_view overrideEnvironmentKey = "KESTRO_ARCHIVE_WORKER_PATH";
    static constexpr std::string_view helperRelativePath = "Contents/Helpers/kestro-archive-worker";

    // Empty: $KESTRO_ARCHIVE_WORKER_PATH when set, else the bundle's helper.
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    // Set in the worker's own environment, which holds nothing of the program's; tests preload a stand-in for an
    // exploited decoder this way.
    std::map<std::string, std::string> environment;
    // Why this system cannot confine a worker, asked before each start; empty: the kernel is asked (once a run).
    std::function<std::optional<std::string>()> confinementCheck;
    // Address space the worker may add to what it has at its start; 0: a quarter of the machine's memory, and at
    // least 512 MiB.
    std::int64_t memoryBudget = 0;
    // A worker that reads, writes and answers nothing for this long while the job waits for it is ended.
    std::chrono::milliseconds stallLimit{5000};
    // The least work that one more worker of a parallel extraction must get, counted as bytes of data plus 64 KiB
    // for each entry: every worker pays its start and a read of every header, so small archives get one.
    std::int64_t minimumShareWeight = 256LL * 1024 * 1024;
    // The same for a parallel test, counted as bytes of data plus 4 KiB for each entry: a test writes no file, and
    // a worker's start and read of the headers cost about as much as decoding a few MiB.
    std::int64_t minimumTestShareWeight = 8LL * 1024 * 1024;
    // The most headers, and bytes of their names, that the engine takes from one reading of an archive: each is
    // kept while it is listed or extracted, and a few hundred kilobytes of a compressed stream can hold millions of
    // empty ones. An archive with more is refused with `DamageReason::exceedsLimits`, whose text states these.
    // Each costs the engine about 200 bytes and its name twice over: together a few hundred MB at most.
    std::int64_t maximumEntries = 1'000'000;
    std::int64_t maximumNameBytes = 128LL * 1024 * 1024;

    static ArchiveWorkerSettings current();

    // The worker's program as `current()` resolves it.
    std::filesystem::path resolvedExecutable() const;
    std::int64_t resolvedMemoryBudget() const;

    class Scope;
};

// Replaces the process-wide settings for its lifetime.
class ArchiveWorkerSettings::Scope {
public:
    explicit Scope(ArchiveWorkerSettings settings);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    ArchiveWorkerSettings previous_;
};

} // namespace kestro
