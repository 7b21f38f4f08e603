#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/SevenZipCommand.h"
#include "KestroEngine/SevenZipLauncher.h"
#include "KestroEngine/SevenZipListing.h"
#include "KestroEngine/SevenZipLocator.h"
#include "KestroEngine/SevenZipOutcome.h"
#include "KestroSupport/FileSystem.h"

namespace kestro {

// Runs the 7zz tool as a child process of the current job: locates it once, lets the job's control pause and
// continue it, stops it when the job is cancelled or its time-out (which does not run while the job is paused)
// expires, and turns its progress lines into readings. Listings are classified and parsed here; test, extract
// and create outcomes go back unjudged. A listing, a test (of the archive or of one entry) or an extraction decodes
// an archive from outside: the tool then runs confined (see SevenZipLauncher), reaching the archive's files and the
// extraction's staging folder only.
// Blocking; every member may be called from any thread.
class SevenZipDriver {
public:
    // How the tool starts where it decodes an archive. Tests whose stand-in for the tool is a script, which the
    // confinement cannot start, run it unconfined.
    enum class ToolStart {
        confined,
        unconfined,
    };

    struct Progress {
        int percent = 0; // 0...100
        std::optional<std::string> currentEntryName{};
        // The files the tool has taken so far, when it says.
        std::optional<std::int64_t> filesDone{};
        bool operator==(const Progress &) const = default;
    };
    // Called on a background thread, once per changed reading.
    using ProgressCallback = std::function<void(const Progress &)>;

    // The time that a run's time-out counts; tests move it by hand.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Output kept per stream for classification; the listing itself is read whole as it streams.
    static constexpr std::int64_t outputLimit = 4'000'000;

    // Why this system cannot confine the tool, asked before each confined run; empty: the kernel is asked (once a
    // run of the program).
    using ConfinementCheck = std::function<std::optional<std::string>()>;

    // `fileSystem` tells whether the user can read each file that a confined run is given, and must outlive the
    // driver.
    explicit SevenZipDriver(SevenZipLocator::Locator locate = SevenZipLocator::defaultLocator(),
                            Clock clock = std::chrono::steady_clock::now, ToolStart start = ToolStart::confined,
                            ConfinementCheck confinementCheck = {},
                            const FileSystem &fileSystem = FileSystem::standard());

    // One driver for the listings, tests and extractions of the process.
    static SevenZipDriver &shared();

    // Throws `ArchiveError` (engineFailed) when the tool is nowhere; a failure is tried again next time.
    std::filesystem::path helperURL();

    SevenZipListing list(const ArchiveSource &source, const std::optional<std::string> &password);
    SevenZipOutcome test(const ArchiveSource &source, const std::optional<std::string> &password,
                         const ProgressCallback &progress = {});
    // Tests the one entry `name`, taken literally; a name that a list file cannot carry is refused as `extract`
    // refuses it. An outcome that says no entry was there is a failure.
    SevenZipOutcome testEntry(const ArchiveSource &source, const std::optional<std::string> &password,
                              const std::string &name);
    // `include` absent extracts everything. Names are taken literally; a name that a list file cannot carry
    // (`listFileCanCarry`) is refused with an `ArchiveError` (engineFailed) before the tool runs.
    SevenZipOutcome extract(const ArchiveSource &source, const std::filesystem::path &destination,
                            const std::optional<std::string> &password,
                            const std::optional<std::vector<std::string>> &include,
                            const std::vector<std::string> &exclude, std::optional<int> threads,
                            const ProgressCallback &progress = {});
    // What `readData` read: the tool's outcome, its standard error the only output, and its standard output.
    struct EntryData {
        SevenZipOutcome outcome;
        std::string bytes;
    };
    // The data of the entries `names`, taken literally, decoded by the tool confined to reading the archive, one
    // after the other in the archive's order; at most `outputLimit` bytes are kept. Names are refused as `extract`
    // refuses them.
    EntryData readData(const ArchiveSource &source, const std::optional<std::string> &password,
                       const std::vector<std::string> &names);
    // Runs the tool unconfined, for a command that reads only the user's own files (creating an archive). Throws
    // `ArchiveError`: cancelled, or engineFailed when the tool is missing, cannot start or cannot be given the
    // password. A confined run also throws the confinement's refusal, found before the tool starts.
    SevenZipOutcome run(const SevenZipCommand &command, const std::filesystem::path &workingDirectory,
                        double timeoutSeconds, const ProgressCallback &progress = {});

    // Whether the tool reads `name` back from a list file exactly as written. It drops blanks and tabs at both ends
    // of a line, a pair of surrounding double quotes and a byte-order mark at the start of the file; a carriage
    // return or line feed ends a line; an empty line names nothing.
    static bool listFileCanCarry(std::string_view name);

    // The bytes of all the source's files; an unreadable size counts as 0, and the sum stops at the largest value.
    static std::int64_t totalSize(const ArchiveSource &source);
    // Fifteen minutes plus one second per 2 MiB.
    static double operationTimeout(std::int64_t totalBytes);

private:
    using OutputConsumer = std::function<void(std::string_view chunk)>;
    // What the tool writes to its standard output: messages, which the outcome carries, or data, which only
    // `consumeOutput` sees.
    enum class StandardOutput { messages, data };
    // Confined within `reach` where one is given.
    SevenZipOutcome runReading(const SevenZipCommand &command, const std::filesystem::path &workingDirectory,
                               double timeoutSeconds, const ProgressCallback &progress,
                               const OutputConsumer &consumeOutput,
                               const std::optional<SevenZipLauncher::Reach> &reach,
                               StandardOutput standardOutput = StandardOutput::messages);

    SevenZipLocator::Locator locate_;
    Clock clock_;
    ToolStart start_;
    ConfinementCheck confinementCheck_;
    const FileSystem *fileSystem_;
    std::mutex lock_;
    std::optional<std::filesystem::path> cachedHelper_;
};

} // namespace kestro
