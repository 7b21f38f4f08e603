/*
 * Settles the staging folder after a tool extraction by repeated walks over its contents, in an
 * order that matters. Filtering compares paths that still include the root folder, so it comes
 * before the lift; links are judged where the lift leaves them, and the final walk counts what is
 * left on disk. Each walk lists the folder afresh, so no list outlives a step that moves or
 * deletes items. The folder and the `JobResult` are the state the steps share.
 */
#include "ExtractAudit.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "KestroSupport/Uuid.h"
#include "Safety/ItemMove.h"
#include "Safety/LinkResolution.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

// Everything in the staging folder but its marker, longest paths first.
std::vector<std::string> relativePaths(const Staging &staging) {
    const fs::path root = staging.url.path();
    const std::string marker = staging.markerName();
    std::vector<std::string> paths;
    std::error_code error;
    // The iterator does not descend through links to folders, so a link is listed as one item and
    // nothing behind it is.
    for (fs::recursive_directory_iterator item(root, error), end; !error && item != end; item.increment(error)) {
        std::string path = item->path().lexically_relative(root).generic_string();
        // The whole relative path is compared, so only the marker at the top level is left out,
        // not a file of that name deeper down.
        if (path != marker) {
            paths.push_back(std::move(path));
        }
    }
    // A child's path is longer than its parent's, so "a/b/c" comes before "a/b" and a deletion
    // reaches contents before their folder.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return paths;
}

linkresolution::Components components(const std::string &relativePath) {
    linkresolution::Components parts;
    for (const auto &part : fs::path(relativePath)) {
        // A trailing slash gives an empty last part, which is dropped: "a/b/" and "a/b" both
        // become {"a", "b"}.
        if (!part.empty()) {
            parts.push_back(part.string());
        }
    }
    return parts;
}

bool leadsToSelection(const std::string &relativePath, const std::set<std::string> &selected) {
    if (selected.contains(relativePath)) {
        return true;
    }
    // The slash keeps "ab" from counting as below "a". In the sorted set, paths starting with "a/"
    // stand together from `lower_bound("a/")` on, so one look is enough: with "a/b" selected, "a"
    // and "a/b" pass, while "a/b/c" does not.
    const std::string prefix = relativePath + "/";
    const auto candidate = selected.lower_bound(prefix);
    return candidate != selected.end() && candidate->starts_with(prefix);
}

void moveAside(const fs::path &from, const fs::path &to) {
    if (const auto error = itemmove::moveNoReplace(from, to, FileSystem::standard())) {
        throw fs::filesystem_error("cannot lift the flattened root", from, to, error);
    }
}

// The links of the staging folder, each named by its path below it.
std::vector<ExtractAudit::NamedLink> linksIn(const Staging &staging) {
    const fs::path stagingFolder = staging.url.path();
    std::vector<ExtractAudit::NamedLink> links;
    for (const auto &relativePath : relativePaths(staging)) {
        std::error_code error;
        // `symlink_status` looks at the link itself, so a link with no target is listed too.
        if (fs::is_symlink(fs::symlink_status(stagingFolder / relativePath, error))) {
            links.emplace_back(components(relativePath), relativePath);
        }
    }
    return links;
}

} // namespace

void ExtractAudit::audit(const Staging &staging, const ExtractPlan &plan,
                         const std::optional<std::set<std::string>> &selected, JobResult &result) {
    const fs::path stagingFolder = staging.url.path();
    // What was not asked for goes quietly, escaping links included.
    if (selected) {
        for (const auto &relativePath : relativePaths(staging)) {
            if (!leadsToSelection(relativePath, *selected)) {
                std::error_code ignored;
                // No selected path lies below an item that fails the test, so removing it whole
                // cannot take one along. For a link, only the link goes, not its target.
                fs::remove_all(stagingFolder / relativePath, ignored);
            }
        }
    }
    const bool lifted = plan.flattenedRoot && liftFlattenedRoot(staging, *plan.flattenedRoot);
    // Links are judged where they finally stand, after the lift, and through each other; each is named as the
    // archive names it.
    auto links = linksIn(staging);
    if (lifted) {
        for (auto &[place, name] : links) {
            // Only the name regains the root: with root "top", a link now at "a/l" is reported as
            // "top/a/l" while its place stays {"a", "l"}.
            name = *plan.flattenedRoot + "/" + name;
        }
    }
    refuseEscapingLinks(staging, links, "Rejected symlink escaping the destination (7zz)", result);
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const auto &relativePath : relativePaths(staging)) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(stagingFolder / relativePath, error);
        if (error || status.type() == fs::file_type::not_found) {
            continue;
        }
        // Folders and links count as entries too; bytes come from regular files alone, and a size
        // that cannot be read adds 0.
        ++count;
        if (status.type() == fs::file_type::regular) {
            const auto size = fs::file_size(stagingFolder / relativePath, error);
            bytes += error ? 0 : static_cast<std::int64_t>(size);
        }
    }
    result.succeededEntries = count;
    result.bytesWritten = bytes;
}

// The root is set aside under a fresh name first, so that a child bearing the root's own name ("top/top") can take
// its place.
bool ExtractAudit::liftFlattenedRoot(const Staging &staging, const std::string &root) {
    const fs::path stagingFolder = staging.url.path();
    const fs::path folder = stagingFolder / root;
    std::error_code error;
    // A link bearing the root's name does not pass as a folder, so the lift never works through
    // one.
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return false;
    }
    const fs::path setAside = stagingFolder / (".kestro-root-" + Uuid::random().text());
    moveAside(folder, setAside);
    for (const auto &child : fs::directory_iterator(setAside)) {
        moveAside(child.path(), stagingFolder / child.path().filename());
    }
    // `fs::remove` deletes a folder only when it is empty, so a child still inside would raise an
    // error rather than be lost.
    fs::remove(setAside);
    return true;
}

std::int64_t ExtractAudit::refuseEscapingLinks(const Staging &staging, const std::vector<NamedLink> &links,
                                               std::string_view warning, JobResult &result) {
    if (links.empty()) {
        return 0;
    }
    const fs::path stagingFolder = staging.url.path();
    // `O_NOFOLLOW` makes the open fail if the staging folder's own path ends in a link.
    const UniqueFd root(::open(stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.isOpen()) {
        throw fs::filesystem_error("cannot open the staging folder", stagingFolder,
                                   std::error_code(errno, std::generic_category()));
    }
    std::vector<linkresolution::Components> places;
    for (const auto &[place, name] : links) {
        places.push_back(place);
    }
    const auto removedLinks = linkresolution::removeEscapingLinks(root.get(), std::move(places));
    const std::set<linkresolution::Components> removed(removedLinks.begin(), removedLinks.end());
    // Walking `links` rather than the removed set keeps the failures in the caller's order and
    // gives access to each name.
    for (const auto &[place, name] : links) {
        if (removed.contains(place)) {
            Log::file().warning(std::string(warning));
            result.failures.push_back(EntryFailure{name, ArchiveError::unsafePath(name)});
        }
    }
    return static_cast<std::int64_t>(removed.size());
}

JobProgress ExtractAudit::toolProgress(const SevenZipDriver::Progress &reading, const ExtractPlan &plan) {
    JobProgress progress;
    // percent × estimate ÷ 100, split so that a forged estimate cannot overflow.
    const std::int64_t percent = reading.percent;
    // For an estimate of 250 at 50 percent: 250 / 100 * 50 = 100, plus 50 * 50 / 100 = 25, gives
    // 125.
    progress.completedBytes = plan.estimatedBytes / 100 * percent + plan.estimatedBytes % 100 * percent / 100;
    progress.totalBytes = plan.estimatedBytes;
    progress.totalEntries = plan.entryCount;
    progress.currentEntryName = reading.currentEntryName;
    return progress;
}

} // namespace kestro
