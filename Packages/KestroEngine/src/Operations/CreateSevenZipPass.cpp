/*
 * Creates the archive by running the 7-Zip tool on a list of top-level names. In direct mode the
 * tool reads the inputs from their common folder, with the exclusions passed on as name patterns.
 * When the inventory differs from the disk in a way that such patterns cannot express, a farm of
 * folders and symbolic links is built in the staging folder and the tool reads that instead.
 * Either way the list file is written first, the tool runs with it, its outcome is judged, and the
 * successes are counted last because the count depends on the failures found by then.
 */
#include "CreateSevenZipPass.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "KestroCore/CompressionLevel.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/GlobPattern.h"
#include "KestroEngine/CreateInventory.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/SevenZipArguments.h"
#include "KestroEngine/SevenZipDriver.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t timeoutBytesPerSecond = 2'097'152;
constexpr double minimumTimeoutSeconds = 900;

bool isTopLevel(const CreateEntry &entry) { return entry.archivePath.find('/') == std::string::npos; }

// One name a line of the list file; a name that breaks a line would reach the tool as other names.
bool fitsOnOneLine(const std::string &name) { return name.find_first_of("\n\r") == std::string::npos; }

std::vector<GlobPattern> excludeRules(const CreateOptions &options) {
    std::vector<GlobPattern> rules;
    for (const auto &text : options.excludePatterns) {
        GlobPattern rule(text);
        if (!rule.isEmpty()) {
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

// Inputs side by side collapse into one folder; more than one rules out direct mode, because the
// tool gets a single working folder.
std::set<std::string> inputFolders(const std::vector<Url> &inputs) {
    std::set<std::string> folders;
    for (const auto &input : inputs) {
        folders.insert(input.standardized().deletingLastPathComponent().path());
    }
    return folders;
}

// The tool reads the inputs from disk itself in direct mode, so everything the inventory decided differently from
// the disk (renames, Windows names, path patterns, wildcard-like or multi-line names, items it left out such as
// pipes and sockets, which would block the tool) needs the farm instead.
bool canUseDirectMode(const CreatePlan &plan, const CreateInventory &inventory, const std::vector<GlobPattern> &rules,
                      const std::set<std::string> &parents) {
    // Top-level names alone are tested, since deeper ones do not reach the list file; the tool
    // finds them while walking.
    const auto nameNeedsFarm = [](const CreateEntry &entry) {
        return isTopLevel(entry) &&
               (entry.archivePath.find_first_of("*?") != std::string::npos || !fitsOnOneLine(entry.archivePath));
    };
    // The last test is also what lets excludeInDirectMode() dereference each rule's exclude name.
    return parents.size() == 1 && inventory.renamed.empty() && inventory.skipped.empty() &&
           !plan.options.forWindows && std::none_of(inventory.entries.begin(), inventory.entries.end(), nameNeedsFarm) &&
           std::all_of(rules.begin(), rules.end(), [](const GlobPattern &rule) { return rule.sevenZipExcludeName(); });
}

// Gives the dictionary size in bytes that the chunk size is computed from, or nothing when another
// algorithm is chosen. A size set in the advanced options wins over one derived from the level.
std::optional<std::int64_t> lzma2Dictionary(const CreateOptions &options) {
    if (!options.advanced) {
        switch (options.level) {
        case CompressionLevel::store:
        case CompressionLevel::fast:
            return 65'536;
        case CompressionLevel::normal:
            return 16'777'216;
        case CompressionLevel::ultra:
            return 67'108'864;
        }
    }
    const AdvancedCompression &advanced = *options.advanced;
    if (advanced.algorithm && *advanced.algorithm != CompressionAlgorithm::lzma2) {
        return std::nullopt;
    }
    if (advanced.dictionaryBytes) {
        return *advanced.dictionaryBytes;
    }
    // The thresholds are tried upwards: level 5 fails the tests for 2 and 4 and gets 16'777'216
    // bytes, while 8 and above get 67'108'864.
    const int level = advanced.level.value_or(sevenZipLevel(options.level));
    if (level < 2) {
        return 65'536;
    }
    if (level < 4) {
        return 1'048'576;
    }
    if (level < 6) {
        return 16'777'216;
    }
    if (level < 8) {
        return 33'554'432;
    }
    return 67'108'864;
}

// Starts from settings that each mode then adjusts: direct mode turns literalNames off and adds
// patterns, and the farm turns storeSymlinksAsLinks off. The farm needs no patterns, as it holds
// just what the inventory kept.
SevenZipArguments::CreateShape shapeFor(const CreateOptions &options, std::int64_t totalBytes) {
    SevenZipArguments::CreateShape shape{.format = options.format,
                                         .level = options.level,
                                         .solid = options.solid,
                                         .encryption = options.encryption,
                                         .encryptFileNames = options.encryptFileNames,
                                         .volumeBytes = options.volumeBytes,
                                         .threads = options.threads,
                                         .password = options.password,
                                         .storeSymlinksAsLinks = true,
                                         .literalNames = true,
                                         .excludePatterns = {},
                                         .advanced = options.advanced,
                                         .lzma2ChunkBytes = std::nullopt};
    if (options.format == ArchiveFormat::sevenZip) {
        if (const auto dictionary = lzma2Dictionary(options)) {
            shape.lzma2ChunkBytes = SevenZipArguments::lzma2ChunkBytes(totalBytes, options.threads, *dictionary);
        }
    }
    return shape;
}

// True for an item strictly below the folder. The character after the prefix must be a slash, or
// "/a/bc" would pass as lying in "/a/b"; the root ends in a slash itself, so its items need no
// such check. The size test comes first and keeps the index in range.
bool lies(const Url &item, const Url &folder) {
    const std::string folderPath = folder.standardized().path();
    const std::string itemPath = item.standardized().path();
    return itemPath.size() > folderPath.size() && itemPath.starts_with(folderPath) &&
           (folderPath.ends_with('/') || itemPath[folderPath.size()] == '/');
}

// The tool walks input folders itself in direct mode; when the staging folder lies inside one of them, it must not
// read its own partial output.
std::optional<std::string> ownStagingExclusion(const CreatePlan &plan, const Staging &staging) {
    const bool insideAnInput = std::any_of(plan.inputs.begin(), plan.inputs.end(),
                                           [&](const Url &input) { return lies(staging.url, input); });
    if (!insideAnInput) {
        return std::nullopt;
    }
    return staging.url.lastPathComponent();
}

void excludeInDirectMode(SevenZipArguments::CreateShape &shape, const CreatePlan &plan,
                         const std::vector<GlobPattern> &rules, const Staging &staging) {
    // The list holds no name with "*" or "?" by now, because canUseDirectMode() sends those to the
    // farm.
    shape.literalNames = false;
    // The Windows option also leaves metadata out of the inventory, but it rules out direct mode,
    // so it needs no test here.
    if (plan.options.excludeMacOSMetadata) {
        // The assignment replaces the list, so the rules and the staging folder must be added
        // after it.
        shape.excludePatterns.assign(CreatePlanner::macOSMetadataPatterns.begin(),
                                     CreatePlanner::macOSMetadataPatterns.end());
    }
    for (const auto &rule : rules) {
        shape.excludePatterns.push_back(*rule.sevenZipExcludeName());
    }
    if (auto exclusion = ownStagingExclusion(plan, staging)) {
        shape.excludePatterns.push_back(std::move(*exclusion));
    }
}

// Links are not followed into the farm; each becomes a skip of its own.
std::vector<CreateEntry> withoutLinks(const std::vector<CreateEntry> &entries, JobResult &result) {
    std::vector<CreateEntry> kept;
    for (const auto &entry : entries) {
        if (!entry.symlinkTarget) {
            kept.push_back(entry);
            continue;
        }
        const bool alreadySkipped = std::any_of(result.skipped.begin(), result.skipped.end(), [&](const EntrySkip &skip) {
            return skip.entryName == entry.archivePath;
        });
        if (!alreadySkipped) {
            result.skipped.push_back({entry.archivePath, EntrySkip::Reason::unsupportedEntryType});
        }
    }
    return kept;
}

// Lists the top-level names, one a line. The tool reaches everything else through its folders, so
// listing a nested path as well would give it twice.
std::string listText(const std::vector<CreateEntry> &entries) {
    std::string text;
    for (const auto &entry : entries) {
        if (isTopLevel(entry)) {
            text += entry.archivePath + "\n";
        }
    }
    return text;
}

// The tool names each unreadable file in a warning block and ends with its warning status; anything else fails the
// whole pass.
void judge(const SevenZipOutcome &outcome, const CreatePlan &plan, JobResult &result) {
    const ClassificationContext context{.passwordProvided = plan.options.password.has_value(),
                                        .volumeSet = std::nullopt,
                                        .entryIsEncrypted = false,
                                        .fileName = plan.outputURL.lastPathComponent()};
    const auto error = ErrorClassifier::classify(outcome, context);
    if (!error) {
        return;
    }
    std::vector<EntryFailure> failures;
    for (const auto &warning : ErrorClassifier::createWarnings(outcome.output)) {
        failures.push_back({warning.name, ErrorClassifier::classifySevenZipCreateReason(warning.reason, warning.name)});
    }
    // Exit code 1 with two named warnings adds two failures and keeps the archive; the same
    // warnings with code 2, or code 1 without a warning that could be read, throw the classified
    // error.
    if (outcome.exitCode != 1 || failures.empty()) {
        throw *error;
    }
    result.failures.insert(result.failures.end(), failures.begin(), failures.end());
}

} // namespace

void CreateSevenZipPass::writeWithSevenZip(const CreatePlan &plan, const CreateInventory &inventory, const Url &staged,
                                           const Staging &staging, const CreateHooks &hooks, SevenZipDriver &driver,
                                           JobResult &result, const FileSystem &fileSystem) {
    const CreateOptions &options = plan.options;
    const auto rules = excludeRules(options);
    const auto parents = inputFolders(plan.inputs);
    auto shape = shapeFor(options, inventory.totalBytes);

    std::vector<CreateEntry> counted = inventory.entries;
    // With several parents the root is a mere filler: direct mode is ruled out then, and the farm
    // replaces it.
    Url workingFolder = Url::fileUrl(parents.size() == 1 ? *parents.begin() : "/", true);
    if (canUseDirectMode(plan, inventory, rules, parents)) {
        excludeInDirectMode(shape, plan, rules, staging);
    } else {
        const Url farm = staging.url.appendingPathComponent(".farm", true);
        try {
            buildFarm(farm, inventory.entries, fileSystem);
        } catch (const fs::filesystem_error &error) {
            throw ErrorClassifier::classify(error.code(), farm.path());
        }
        // Links must leave the list before it is written, since buildFarm() makes nothing for them
        // and the tool would be given names that do not exist.
        counted = withoutLinks(inventory.entries, result);
        // The farm's files are symbolic links to the sources, so storing links as links would
        // archive the links and not the contents.
        shape.storeSymlinksAsLinks = false;
        workingFolder = farm;
    }

    const Url listFile = staging.url.appendingPathComponent(".input-list.txt");
    if (const auto error = fileSystem.replaceAtomically(listFile.path(), listText(counted))) {
        throw ErrorClassifier::classify(error, listFile.path());
    }

    const std::int64_t totalBytes = inventory.totalBytes;
    const auto totalEntries = static_cast<std::int64_t>(counted.size());
    const auto report = [&](const SevenZipDriver::Progress &reading) {
        if (hooks.progress) {
            // Multiplied before dividing, since whole-number division would otherwise turn 37
            // percent into 0: for 50 bytes, 37 * 50 / 100 gives 18.
            hooks.progress(JobProgress{.completedBytes = reading.percent * totalBytes / 100,
                                       .totalBytes = totalBytes,
                                       // The tool counts the files it has taken, never the folders.
                                       .completedEntries = std::min(reading.filesDone.value_or(0), totalEntries),
                                       .totalEntries = totalEntries,
                                       .currentEntryName = reading.currentEntryName});
        }
    };
    // A total of 2'097'152'000 bytes adds 1000 seconds to the 900, giving 1900; the whole-number
    // division drops a remainder, so small inputs get 900.
    const double timeout = std::max(minimumTimeoutSeconds,
                                    minimumTimeoutSeconds + static_cast<double>(totalBytes / timeoutBytesPerSecond));
    const auto command = SevenZipArguments::create(staged.path(), shape, listFile.path());
    // Must run before the count below, which relies on the failures added here.
    judge(driver.run(command, workingFolder.path(), timeout, report), plan, result);

    // An entry has succeeded when no failure bears its exact archive path, so 5 counted entries
    // with one of them failed give 4.
    result.succeededEntries = std::count_if(counted.begin(), counted.end(), [&](const CreateEntry &entry) {
        return std::none_of(result.failures.begin(), result.failures.end(),
                            [&](const EntryFailure &failure) { return failure.entryName == entry.archivePath; });
    });
    if (hooks.progress) {
        hooks.progress(JobProgress{.completedBytes = totalBytes,
                                   .totalBytes = totalBytes,
                                   .completedEntries = totalEntries,
                                   .totalEntries = totalEntries,
                                   .currentEntryName = std::nullopt});
    }
}

// Builds a tree under the farm folder that mirrors the archive paths, with real folders and a
// symbolic link for each regular file, so no file data is copied. Links from the inventory are
// passed over here; withoutLinks() records them.
void CreateSevenZipPass::buildFarm(const Url &farm, const std::vector<CreateEntry> &entries,
                                   const FileSystem &fileSystem) {
    const auto createFolders = [&](const fs::path &folder) {
        if (const auto error = fileSystem.createFolders(folder)) {
            throw fs::filesystem_error("Cannot create a folder of the link farm", folder, error);
        }
    };
    const fs::path root = farm.path();
    createFolders(root);
    for (const auto &entry : entries) {
        const fs::path target = root / entry.archivePath;
        if (entry.isDirectory) {
            createFolders(target);
        } else if (entry.isRegularFile()) {
            createFolders(target.parent_path());
            fs::create_symlink(entry.sourceURL.path(), target);
        }
    }
    // The tool archives the farm's folders as it finds them, so they take their sources' modes and dates; only
    // once every folder is filled, as each addition changes its folder's date.
    for (const auto &entry : entries) {
        if (entry.isDirectory) {
            const fs::path target = root / entry.archivePath;
            // The owner's bits stay, so that the staging folder can still be removed.
            fs::permissions(target, fs::perms(entry.mode | S_IRWXU) & fs::perms::mask);
            std::error_code ignored; // a date that cannot be set is not worth failing the archive
            fs::last_write_time(target, std::chrono::file_clock::from_sys(entry.modifiedAt), ignored);
        }
    }
}

} // namespace kestro
