#include "ExtractAudit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "KestroCore/PathSafety.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Uuid.h"
#include "Safety/ItemMove.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> relativePaths(const fs::path &root) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator item(root, error), end; !error && item != end; item.increment(error)) {
        paths.push_back(item->path().lexically_relative(root).generic_string());
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return paths;
}

PathSafety::Components components(const std::string &relativePath) {
    PathSafety::Components parts;
    for (const auto &part : fs::path(relativePath)) {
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
    const std::string prefix = relativePath + "/";
    const auto candidate = selected.lower_bound(prefix);
    return candidate != selected.end() && candidate->starts_with(prefix);
}

void moveAside(const fs::path &from, const fs::path &to) {
    if (const auto error = itemmove::moveNoReplace(from, to, FileSystem::standard())) {
        throw fs::filesystem_error("cannot lift the flattened root", from, to, error);
    }
}

// Moves the root's children up beside it. The root is set aside under a fresh name first, so that a child
// bearing the root's own name ("top/top") can take its place.
void liftFlattenedRoot(const fs::path &stagingFolder, const std::string &rootName) {
    const fs::path root = stagingFolder / rootName;
    const fs::path setAside = stagingFolder / (".kestro-root-" + Uuid::random().text());
    moveAside(root, setAside);
    for (const auto &child : fs::directory_iterator(setAside)) {
        moveAside(child.path(), stagingFolder / child.path().filename());
    }
    fs::remove(setAside);
}

} // namespace

void ExtractAudit::audit(const Staging &staging, const ExtractPlan &plan,
                         const std::optional<std::set<std::string>> &selected, JobResult &result) {
    const fs::path stagingFolder = staging.url.path();
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const auto &relativePath : relativePaths(stagingFolder)) {
        const fs::path item = stagingFolder / relativePath;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(item, error);
        if (error || status.type() == fs::file_type::not_found) {
            continue;
        }
        // What was not asked for goes quietly, escaping links included.
        if (selected && !leadsToSelection(relativePath, *selected)) {
            fs::remove_all(item, error);
            continue;
        }
        if (status.type() == fs::file_type::symlink) {
            const std::string target = fs::read_symlink(item, error).string();
            if (!PathSafety::symlinkTargetIsInside(staging.url, components(relativePath), target)) {
                Log::file().warning("Rejected symlink escaping the destination (7zz)");
                fs::remove(item);
                result.skipped.push_back(EntrySkip{relativePath, EntrySkip::Reason::unsafePath});
                result.failures.push_back(EntryFailure{relativePath, ArchiveError::unsafePath(relativePath)});
                continue;
            }
        }
        ++count;
        if (status.type() == fs::file_type::regular) {
            const auto size = fs::file_size(item, error);
            bytes += error ? 0 : static_cast<std::int64_t>(size);
        }
    }
    if (plan.flattenedRoot && fs::is_directory(fs::symlink_status(stagingFolder / *plan.flattenedRoot))) {
        liftFlattenedRoot(stagingFolder, *plan.flattenedRoot);
        --count;
    }
    result.succeededEntries = count;
    result.bytesWritten = bytes;
}

JobProgress ExtractAudit::toolProgress(const SevenZipDriver::Progress &reading, const ExtractPlan &plan) {
    JobProgress progress;
    // percent × estimate ÷ 100, split so that a forged estimate cannot overflow.
    const std::int64_t percent = reading.percent;
    progress.completedBytes = plan.estimatedBytes / 100 * percent + plan.estimatedBytes % 100 * percent / 100;
    progress.totalBytes = plan.estimatedBytes;
    progress.totalEntries = plan.entryCount;
    progress.currentEntryName = reading.currentEntryName;
    return progress;
}

} // namespace kestro
