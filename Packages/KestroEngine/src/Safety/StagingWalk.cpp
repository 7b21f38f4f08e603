/*
 * Walks a staging tree depth first and lets the caller's judge settle the fate of each item.
 * `hold` opens the root, then `holdIn` lists a folder, judges its entries and calls itself for
 * kept folders. One path vector is shared by the whole descent, and the counts add up on the way
 * back.
 */
#include "StagingWalk.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "KestroSupport/UniqueFd.h"
#include "TreeRemoval.h"

namespace kestro::stagingwalk {

namespace {

constexpr int walkedFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::int64_t holdIn(int folder, std::vector<std::string> &path, std::string_view marker, const Judge &judge) {
    std::vector<std::string> names;
    if (const auto error = treeremoval::namesIn(folder, names)) {
        throw std::system_error(error, "staging folder");
    }
    std::int64_t removed = 0;
    for (const auto &name : names) {
        // The path is empty only at the root, so an item of the marker's name deeper down is
        // judged like the rest.
        if (path.empty() && name == marker) {
            continue;
        }
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            throw std::system_error(errno, std::generic_category(), name);
        }
        path.push_back(name);
        const Verdict verdict = judge(folder, name, path, status);
        if (verdict != Verdict::keep) {
            if (const auto error = treeremoval::removeItem(folder, name)) {
                throw std::system_error(error, name);
            }
            // A removed folder adds one, however much it held, since the walk doesn't enter it.
            removed += verdict == Verdict::remove ? 1 : 0;
        } else if (S_ISDIR(status.st_mode)) {
            // If a link has replaced the folder since `fstatat`, O_NOFOLLOW makes this open fail
            // and the walk throws.
            const UniqueFd child(::openat(folder, name.c_str(), walkedFolderFlags));
            if (!child.isOpen()) {
                throw std::system_error(errno, std::generic_category(), name);
            }
            removed += holdIn(child.get(), path, marker, judge);
        }
        path.pop_back();
    }
    return removed;
}

} // namespace

std::int64_t hold(const std::filesystem::path &root, std::string_view marker, const Judge &judge) {
    const UniqueFd folder(::open(root.c_str(), walkedFolderFlags));
    if (!folder.isOpen()) {
        throw std::system_error(errno, std::generic_category(), root.string());
    }
    std::vector<std::string> path;
    return holdIn(folder.get(), path, marker, judge);
}

} // namespace kestro::stagingwalk
