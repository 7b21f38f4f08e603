/*
 * Makes in staging the symbolic links and second file names that the tool was told to leave out.
 * For symbolic links, the targets that the listing lacks are first read through the driver and
 * gathered in a map keyed by entry; only then is each link created. Copies of already written
 * files need no run of the tool. A failure of one entry becomes a row in the shared job result and
 * the others go on, while an error that ends the job is thrown.
 */
#include "Operations/SevenZipLinks.h"

#include <limits.h>

#include <map>
#include <system_error>
#include <variant>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/PathSafety.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroSupport/Log.h"
#include "Safety/StagingTree.h"
#include "SevenZip/SevenZipOutputText.h"

namespace kestro {

namespace {

// PATH_MAX counts the terminating null, so the longest target accepted is PATH_MAX - 1 bytes. A
// null inside would cut the target short once it is passed on as a C string.
bool isTarget(const std::string &target) {
    return !target.empty() && target.size() < PATH_MAX && target.find('\0') == std::string::npos;
}

using Targets = std::map<const ArchiveEntry *, std::string>;

// Adds the targets of `group` read in one run of the tool: each the data of its size, in the archive's order, or the
// whole data of a group of one link whose size the listing does not know (a zip's directory does not give it).
void readTargets(const std::vector<const ArchiveEntry *> &group, const ArchiveSource &source,
                 const std::optional<std::string> &password, SevenZipDriver &driver, Targets &targets,
                 JobResult &result) {
    // The list of sized links is passed here even when it is empty, and no run of the tool should
    // start for it.
    if (group.empty()) {
        return;
    }
    std::vector<std::string> names;
    for (const auto *link : group) {
        names.push_back(link->path.path());
    }
    const auto data = driver.readData(source, password, names);
    const ClassificationContext context{.passwordProvided = password.has_value(),
                                        .volumeSet = source.volumeSet,
                                        .entryIsEncrypted = true,
                                        .fileName = source.fileName()};
    if (const auto error = ErrorClassifier::classify(data.outcome, context)) {
        if (error->abortsWholeJob()) {
            throw *error;
        }
        Log::engine().error("7zz could not decode the targets of " + std::to_string(group.size()) + " links");
        Log::engine().debug("7zz ended with " + std::to_string(data.outcome.exitCode) + ":\n" +
                            sevenZipOutput::loggedText(data.outcome.output, source.fileName()));
        // The group shares one run, so its failure leaves none of the links with a target: each
        // gets the same error, and make passes over them.
        for (const auto *link : group) {
            result.failures.push_back({link->path.path(), *error});
        }
        return;
    }
    // Sizes 5 and 3 with 8 bytes of data give the ranges 0-4 and 5-7, ending with offset 8 and
    // taken 2.
    std::size_t offset = 0;
    std::size_t taken = 0;
    for (const auto *link : group) {
        const auto length = link->size > 0 ? static_cast<std::size_t>(link->size) : data.bytes.size();
        // The offset never passes the end of the data, so this subtraction cannot wrap around.
        if (data.bytes.size() - offset < length) {
            break;
        }
        targets.emplace(link, data.bytes.substr(offset, length));
        offset += length;
        ++taken;
    }
    // Both checks are needed. Leftover bytes show in the offset; with sizes 5 and 3 but only 5
    // bytes, the offset matches the data and only the count, 1 of 2, tells that a link went short.
    if (offset != data.bytes.size() || taken != group.size()) {
        Log::engine().error("7zz decoded other link targets than the listing's sizes");
        throw ArchiveError::damaged(DamageReason::headerCorrupt);
    }
}

// The targets of `links` that the listing does not give, read from the entries' data.
Targets decodedTargets(const std::vector<const ArchiveEntry *> &links, const ArchiveSource &source,
                       const std::optional<std::string> &password, SevenZipDriver &driver, JobResult &result) {
    std::vector<const ArchiveEntry *> sized;
    Targets targets;
    for (const auto *link : links) {
        if (link->linkTarget) {
            continue;
        }
        // Checked before any run: a target this long would be refused anyway, and a name that the
        // list file cannot carry could not be asked for exactly.
        if (link->size >= PATH_MAX || !SevenZipDriver::listFileCanCarry(link->path.path())) {
            result.failures.push_back({link->path.path(), ArchiveError::damaged(DamageReason::headerCorrupt)});
        } else if (link->size > 0) {
            // Kept in the order of the links, because readTargets cuts the joined data by position
            // alone.
            sized.push_back(link);
        } else {
            // Without a size nothing marks where one target ends and the next begins, so this link
            // gets a run of its own.
            readTargets({link}, source, password, driver, targets, result);
        }
    }
    readTargets(sized, source, password, driver, targets, result);
    return targets;
}

// Records why the engine could not make the link or copy at `name`.
void recordMakingFailure(const std::system_error &error, const std::string &name, JobResult &result) {
    // A link stands where the entry needs a folder.
    if (error.code() == std::errc::too_many_symbolic_link_levels) {
        Log::file().warning("Rejected unsafe entry (" + std::string(rawValue(UnsafePathReason::symlinkEscapes)) + ")");
        result.failures.push_back({name, ArchiveError::unsafePath(name)});
    } else {
        result.failures.push_back({name, ErrorClassifier::classify(error.code(), name)});
    }
}

// Throws std::bad_variant_access for an unsafe path, so callers may pass only entries whose path
// has already been sanitized, as selectEntries does.
PathSafety::Components componentsOf(const ArchiveEntry &entry) {
    return std::get<PathSafety::Components>(PathSafety::sanitize(entry.path));
}

} // namespace

void SevenZipLinks::make(const std::vector<const ArchiveEntry *> &links, const ArchiveSource &source,
                         const std::optional<std::string> &password, SevenZipDriver &driver, const Staging &staging,
                         JobResult &result) {
    if (links.empty()) {
        return;
    }
    // All targets are read before the first link is made, so an error thrown here leaves no link
    // behind from this call.
    const auto decoded = decodedTargets(links, source, password, driver, result);
    StagingTree tree(staging.url.path());
    for (const auto *link : links) {
        const auto found = decoded.find(link);
        const std::string *target = link->linkTarget ? &*link->linkTarget
                                    : found != decoded.end() ? &found->second
                                                             : nullptr;
        // The failure is already recorded by the decoding step; another row here would report the
        // link twice.
        if (target == nullptr) {
            continue;
        }
        const std::string &name = link->path.path();
        // Covers targets from the listing too, which have not been checked until now, and an entry
        // whose data decoded to nothing.
        if (!isTarget(*target)) {
            result.failures.push_back({name, ArchiveError::damaged(DamageReason::headerCorrupt)});
            continue;
        }
        try {
            tree.createSymlink(componentsOf(*link), *target);
        } catch (const std::system_error &error) {
            recordMakingFailure(error, name, result);
        }
    }
}

// Runs after the tool has written the first names. selectEntries never keeps a copied name as a
// first name, so no copy here depends on another and their order does not matter.
void SevenZipLinks::copyHardLinks(const std::vector<HardLink> &hardLinks, const Staging &staging, JobResult &result) {
    if (hardLinks.empty()) {
        return;
    }
    StagingTree tree(staging.url.path());
    for (const auto &link : hardLinks) {
        try {
            tree.copyHeldFile(componentsOf(*link.first), componentsOf(*link.entry));
        } catch (const std::system_error &error) {
            // Recorded under the later name, which also keeps recordMissingEntries from adding a
            // second row for it.
            recordMakingFailure(error, link.entry->path.path(), result);
        }
    }
}

} // namespace kestro
