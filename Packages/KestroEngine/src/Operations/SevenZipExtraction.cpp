#include "Operations/SevenZipExtraction.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/PathSafety.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroSupport/Log.h"
#include "Operations/ExtractAudit.h"
#include "Operations/SevenZipLinks.h"
#include "Safety/ListedStaging.h"
#include "SevenZip/SevenZipOutputText.h"

namespace kestro {

namespace {

namespace fs = std::filesystem;

// What the tool is told to extract, and the entry paths the audit keeps.
struct ToolSelection {
    // None extracts the whole archive.
    std::optional<std::vector<std::string>> include;
    std::vector<std::string> exclude;
    std::set<std::string> selectedNames;
    // The selected links, which the engine makes: the tool is told to leave them.
    std::vector<const ArchiveEntry *> links;
    // The selected second names of files whose first name is selected too: the tool is told to leave them, and
    // the engine copies what it wrote under the first.
    std::vector<SevenZipLinks::HardLink> hardLinks;
    // The tool may write more than was selected: the audit then keeps only the selected names.
    bool keepSelectedOnly = false;
};

bool isSafe(const EntryPath &path) {
    return std::holds_alternative<PathSafety::Components>(PathSafety::sanitize(path));
}

// The tool brings a selected folder's contents; the audit keeps only named paths, so the listed entries below a
// selected folder are named too.
void selectFolderContents(const ListResult &listing, const std::set<std::string> &folders,
                          std::set<std::string> &selectedNames) {
    for (const auto &entry : listing.tree.entries()) {
        const auto &components = entry.path.components();
        std::string ancestor;
        for (std::size_t index = 0; index + 1 < components.size(); ++index) {
            ancestor += (index == 0 ? "" : "/") + components[index];
            if (folders.contains(ancestor)) {
                if (isSafe(entry.path)) {
                    selectedNames.insert(entry.path.path());
                }
                break;
            }
        }
    }
}

// The selected first name of the file that `entry` names too, when it is a later name of one.
const ArchiveEntry *firstNameSelected(const ListResult &listing, const ArchiveEntry &entry,
                                      const std::map<std::int64_t, const ArchiveEntry *> &selectedFiles) {
    const auto first = listing.hardLinks.find(entry.index);
    if (first == listing.hardLinks.end()) {
        return nullptr;
    }
    const auto selected = selectedFiles.find(first->second);
    return selected != selectedFiles.end() ? selected->second : nullptr;
}

ToolSelection selectEntries(const ListResult &listing, const ExtractPlan &plan, JobResult &result) {
    ToolSelection selection;
    if (!plan.selection.isAll()) {
        selection.include.emplace();
        selection.keepSelectedOnly = true;
    }
    bool includeIsExact = true;
    std::set<std::string> selectedFolders;
    // The selected files that will stand in staging, by index, which a later name of the same file copies.
    std::map<std::int64_t, const ArchiveEntry *> selectedFiles;
    for (const auto &entry : listing.tree.entries()) {
        if (!plan.selection.contains(entry.index)) {
            continue;
        }
        const std::string &name = entry.path.path();
        const auto sanitized = PathSafety::sanitize(entry.path);
        if (const auto *reason = std::get_if<UnsafePathReason>(&sanitized)) {
            Log::file().warning("Rejected unsafe entry (" + std::string(rawValue(*reason)) + ")");
            // A name the list file would mangle could exclude another entry; the audit removes it instead.
            if (SevenZipDriver::listFileCanCarry(name)) {
                selection.exclude.push_back(name);
            } else {
                selection.keepSelectedOnly = true;
            }
            result.failures.push_back({name, ArchiveError::unsafePath(name)});
            continue;
        }
        selection.selectedNames.insert(name);
        const bool carried = SevenZipDriver::listFileCanCarry(name);
        if (entry.isSymbolicLink) {
            selection.links.push_back(&entry);
            // A link that the list file cannot name is left by the tool as the empty file of a link it may not make.
            if (carried) {
                selection.exclude.push_back(name);
            }
            continue;
        }
        if (const auto first = firstNameSelected(listing, entry, selectedFiles); first != nullptr && carried) {
            selection.hardLinks.push_back({&entry, first});
            selection.exclude.push_back(name);
            continue;
        }
        if (!entry.isDirectory) {
            selectedFiles.emplace(entry.index, &entry);
        }
        includeIsExact = includeIsExact && carried;
        if (selection.include) {
            selection.include->push_back(name);
            if (entry.isDirectory) {
                // A selected folder brings its contents.
                selection.include->push_back(name + "/*");
                selectedFolders.insert(name);
            }
        }
    }
    selectFolderContents(listing, selectedFolders, selection.selectedNames);
    // The list file would turn such a name into another entry's name: the whole archive is extracted instead
    // and the audit keeps the selection.
    if (!includeIsExact) {
        selection.include.reset();
    }
    return selection;
}

std::size_t encryptedFilesSelected(const ListResult &listing, const ExtractPlan &plan) {
    return static_cast<std::size_t>(std::ranges::count_if(listing.tree.entries(), [&](const ArchiveEntry &entry) {
        return plan.selection.contains(entry.index) && entry.isEncrypted && !entry.isDirectory;
    }));
}

bool isPasswordError(const ArchiveError &error) {
    return std::holds_alternative<ArchiveError::WrongPassword>(error.payload()) ||
           std::holds_alternative<ArchiveError::PasswordRequired>(error.payload());
}

// Where the tool wrote an entry in the staging folder; none when the name is unsafe or a parent on the way is not a
// real folder (nothing is looked at or removed through a link the tool created).
std::optional<fs::path> stagedItem(const Staging &staging, const std::string &entryName) {
    const auto sanitized = PathSafety::sanitize(entryName, std::nullopt);
    const auto *components = std::get_if<PathSafety::Components>(&sanitized);
    if (components == nullptr) {
        return std::nullopt;
    }
    const auto destination = PathSafety::destination(*components, staging.url);
    const auto *target = std::get_if<Url>(&destination);
    if (target == nullptr) {
        return std::nullopt;
    }
    fs::path parent = staging.url.path();
    for (std::size_t index = 0; index + 1 < components->size(); ++index) {
        parent /= (*components)[index];
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(parent, error))) {
            return std::nullopt;
        }
    }
    return target->path();
}

// The failed names that the listing holds both as a folder and as something else.
std::set<std::string> namesOfTwoKinds(const ListResult &listing, const std::vector<EntryFailure> &failures) {
    struct Kinds {
        bool folder = false;
        bool other = false;
    };
    std::map<std::string_view, Kinds> failed;
    for (const auto &failure : failures) {
        failed.try_emplace(failure.entryName.str());
    }
    for (const auto &entry : listing.tree.entries()) {
        if (const auto found = failed.find(entry.path.path()); found != failed.end()) {
            (entry.isDirectory ? found->second.folder : found->second.other) = true;
        }
    }
    std::set<std::string> both;
    for (const auto &[name, kinds] : failed) {
        if (kinds.folder && kinds.other) {
            both.emplace(name);
        }
    }
    return both;
}

bool isStagedFolder(const Staging &staging, const std::string &entryName) {
    const auto item = stagedItem(staging, entryName);
    std::error_code error;
    return item && fs::is_directory(fs::symlink_status(*item, error));
}

// Removes what the tool left of a failed entry.
void removeFailedOutput(const Staging &staging, const std::string &entryName) {
    if (const auto item = stagedItem(staging, entryName)) {
        std::error_code ignored;
        fs::remove_all(*item, ignored);
    }
}

// A selected entry that the tool did not write, and named no error for, is a failure of its own: the tool may have
// read a name differently from the listing, and a quiet gap must not pass for a success.
void recordMissingEntries(const std::set<std::string> &selectedNames, const SevenZipOutcome &outcome,
                          const Staging &staging, JobResult &result) {
    std::set<std::string> failed;
    for (const auto &failure : result.failures) {
        failed.insert(failure.entryName);
    }
    for (const auto &name : selectedNames) {
        const auto item = stagedItem(staging, name);
        std::error_code error;
        if (failed.contains(name) || (item && fs::symlink_status(*item, error).type() != fs::file_type::not_found)) {
            continue;
        }
        Log::engine().warning("7zz did not extract a selected entry");
        result.failures.push_back(
            {name, ArchiveError::engineFailed(EngineID::sevenZip, outcome.exitCode, "entry not extracted")});
    }
}

// The selected entry that a line of the tool's names: the tool may name it by its place in the staging folder and put
// its own detail before it ("errno=2 : No such file or directory : <place>"). None for a line that names no entry.
std::optional<std::string> namedEntry(std::string named, const Staging &staging,
                                      const std::set<std::string> &selectedNames) {
    if (const auto detail = named.rfind(" : "); detail != std::string::npos) {
        named.erase(0, detail + 3);
    }
    if (const std::string place = staging.url.path() + "/"; named.starts_with(place)) {
        named.erase(0, place.size());
    }
    return selectedNames.contains(named) ? std::optional(named) : std::nullopt;
}

// A row carries a short message: the tool's output, which its error may hold whole, goes to the log instead.
ArchiveError shortened(const ArchiveError &error) {
    if (const auto *failed = std::get_if<ArchiveError::EngineFailed>(&error.payload());
        failed != nullptr && failed->engine == EngineID::sevenZip) {
        return ArchiveError::engineFailed(EngineID::sevenZip, failed->code, "7zz could not extract it");
    }
    return error;
}

// The rows of the entries that the tool's error lines name, each once.
std::vector<EntryFailure> namedFailures(const ArchiveError &error, const SevenZipOutcome &outcome,
                                        const Staging &staging, const std::set<std::string> &selectedNames) {
    std::vector<EntryFailure> failures;
    std::set<std::string> named;
    for (const auto &failure : ExtractOperation::perEntryFailures(outcome, error)) {
        if (auto name = namedEntry(failure.entryName, staging, selectedNames); name && named.insert(*name).second) {
            const bool crcFailed = std::holds_alternative<ArchiveError::CrcMismatch>(failure.error.payload());
            failures.push_back({*name, crcFailed ? ArchiveError::crcMismatch(*name) : shortened(failure.error)});
        }
    }
    return failures;
}

// Records the tool's error, or throws it when it ends the job. A password error that names fewer entries than the
// selection has encrypted files opened the others, which stay.
void recordToolError(const ArchiveError &error, const SevenZipOutcome &outcome, const ArchiveSource &source,
                     const ListResult &listing, const ExtractPlan &plan, const ToolSelection &selection,
                     const Staging &staging, JobResult &result) {
    Log::engine().debug("7zz ended with " + std::to_string(outcome.exitCode) + ":\n" +
                        sevenZipOutput::loggedText(outcome.output, source.fileName()));
    auto failures = namedFailures(error, outcome, staging, selection.selectedNames);
    if (isPasswordError(error) && !failures.empty()) {
        if (failures.size() >= encryptedFilesSelected(listing, plan)) {
            throw error;
        }
    } else if (error.abortsWholeJob()) {
        throw error;
    }

    if (failures.empty()) {
        result.failures.push_back({source.fileName(), shortened(error)});
        return;
    }
    const std::set<std::string> twoKinds = namesOfTwoKinds(listing, failures);
    for (auto &failure : failures) {
        if (twoKinds.contains(failure.entryName) && isStagedFolder(staging, failure.entryName)) {
            // The tool cannot write a file where a folder of its name holds entries: the folder stands, and the
            // file fails alone, as it does where the engine writes.
            Log::file().warning("Rejected file whose place a folder holding entries takes");
            result.failures.push_back({failure.entryName, ArchiveError::unsafePath(failure.entryName)});
            continue;
        }
        removeFailedOutput(staging, failure.entryName);
        result.failures.push_back(std::move(failure));
    }
}

// What the tool left is held to the listing before anything else looks at it: an item the listing does not place
// there, or not of its kind and size, is the doing of a tool that lied about the archive, which is then damaged.
void holdToListing(const ListResult &listing, const Staging &staging) {
    // A compressed stream that the tool alone reads (lzma, Z) lists its one member without a size.
    const bool singleStream = listing.tree.entries().size() == 1 && (!listing.format || isSingleStream(*listing.format));
    if (const auto otherwise = ListedStaging(listing.tree.entries(), !singleStream).hold(staging.url.path(), staging.markerName())) {
        Log::engine().error("7zz left " + std::to_string(otherwise) +
                            " items in staging that the listing does not hold; they were removed");
        throw ArchiveError::damaged(DamageReason::headerCorrupt);
    }
}

} // namespace

void SevenZipExtraction::write(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                               const std::optional<std::string> &password, const ExtractHooks &hooks,
                               const Staging &staging, SevenZipDriver &driver, std::optional<int> threads,
                               JobResult &result) {
    const ToolSelection selection = selectEntries(listing, plan, result);

    SevenZipDriver::ProgressCallback progress;
    if (hooks.progress) {
        progress = [&](const SevenZipDriver::Progress &reading) {
            hooks.progress(ExtractAudit::toolProgress(reading, plan));
        };
    }
    const SevenZipOutcome outcome =
        driver.extract(source, staging.url.path(), password, selection.include, selection.exclude, threads, progress);

    const ClassificationContext context{.passwordProvided = password.has_value(),
                                        .volumeSet = source.volumeSet,
                                        .entryIsEncrypted = false,
                                        .fileName = source.fileName()};
    if (const auto error = ErrorClassifier::classify(outcome, context)) {
        recordToolError(*error, outcome, source, listing, plan, selection, staging, result);
    }
    holdToListing(listing, staging);
    SevenZipLinks::make(selection.links, source, password, driver, staging, result);
    SevenZipLinks::copyHardLinks(selection.hardLinks, staging, result);
    recordMissingEntries(selection.selectedNames, outcome, staging, result);

    ExtractAudit::audit(staging, plan,
                        selection.keepSelectedOnly ? std::optional(selection.selectedNames) : std::nullopt, result);

    if (hooks.progress) {
        hooks.progress({.completedBytes = plan.estimatedBytes,
                        .totalBytes = plan.estimatedBytes,
                        .completedEntries = plan.entryCount,
                        .totalEntries = plan.entryCount,
                        .currentEntryName = std::nullopt});
    }
}

} // namespace kestro
