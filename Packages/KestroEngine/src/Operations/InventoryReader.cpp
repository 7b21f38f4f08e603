/*
 * Describes file system items without following symbolic links, and walks a folder's tree with
 * fts, handing what lies below the folder to a visitor. Single lookups and the walk turn their
 * stat data into attributes through the same helper, so both describe an item alike. Lookups
 * return their errors; the walk passes them to the visitor, whose answer steers what comes next.
 */
#include "KestroEngine/InventoryReader.h"

#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

namespace kestro {

namespace {

InventoryReader::Attributes attributesOf(const struct stat &status) {
    using Type = InventoryReader::Attributes::Type;
    Type type = Type::other;
    if (S_ISREG(status.st_mode)) {
        type = Type::regular;
    } else if (S_ISDIR(status.st_mode)) {
        type = Type::directory;
    } else if (S_ISLNK(status.st_mode)) {
        type = Type::symbolicLink;
    }
    // Whole seconds and the nanosecond part are added separately, and the cast drops what is finer
    // than a microsecond: 1,999 ns becomes 1 µs.
    const auto modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                          std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // 0100644 becomes 0644.
    return {type, static_cast<std::int64_t>(status.st_size), Date(modified),
            static_cast<std::uint16_t>(status.st_mode & 07777)};
}

struct FtsClose {
    void operator()(FTS *tree) const { fts_close(tree); }
};

// The path below the walked folder: what follows the root's own path and its separator.
std::string relativePath(const FTSENT &item, std::size_t rootLength) {
    std::string_view path(item.fts_path, item.fts_pathlen);
    path.remove_prefix(std::min(path.size(), rootLength));
    // With the root "/a/b", "/a/b/c/d" leaves "/c/d" and so "c/d"; a root already ending in a
    // slash leaves nothing to strip.
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    return std::string(path);
}

} // namespace

const InventoryReader &InventoryReader::standard() {
    static const InventoryReader reader;
    return reader;
}

std::error_code InventoryReader::attributes(const std::filesystem::path &path, Attributes &attributes) const {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {errno, std::generic_category()};
    }
    attributes = attributesOf(status);
    return {};
}

std::error_code InventoryReader::linkTarget(const std::filesystem::path &path, std::string &target) const {
    std::error_code error;
    const auto text = std::filesystem::read_symlink(path, error);
    if (!error) {
        target = text.native();
    }
    return error;
}

void InventoryReader::walk(const std::filesystem::path &folder, const Visitor &visit) const {
    std::string root = folder.native();
    std::vector<char *> roots{root.data(), nullptr};
    // FTS_PHYSICAL reports links instead of following them; FTS_NOCHDIR keeps the working
    // directory, which all threads share, unchanged.
    const std::unique_ptr<FTS, FtsClose> tree(fts_open(roots.data(), FTS_PHYSICAL | FTS_NOCHDIR, nullptr));
    if (!tree) {
        return;
    }
    while (FTSENT *item = fts_read(tree.get())) {
        // The root itself is not an item of the walk, so only a failure to read it is told, with
        // an empty relative path.
        if (item->fts_level == FTS_ROOTLEVEL) {
            if (item->fts_info == FTS_DNR) {
                visit({item->fts_path, "", std::nullopt, {item->fts_errno, std::generic_category()}});
            }
            continue;
        }
        WalkItem walked{item->fts_path, relativePath(*item, root.size()), std::nullopt, {}};
        switch (item->fts_info) {
        // A folder comes a second time after its contents; it was already visited on the way down.
        case FTS_DP:
            continue;
        case FTS_DNR:
        case FTS_ERR:
            walked.contentsError = {item->fts_errno, std::generic_category()};
            if (visit(walked) == Visit::stop) {
                return;
            }
            continue;
        // Without stat data the item is still visited, its attributes left empty.
        case FTS_NS:
            break;
        default:
            walked.attributes = attributesOf(*item->fts_statp);
        }
        const Visit next = visit(walked);
        if (next == Visit::stop) {
            return;
        }
        if (next == Visit::skipDescendants) {
            // Works because fts returns a folder before reading its contents, and must be set
            // before the next fts_read.
            fts_set(tree.get(), item, FTS_SKIP);
        }
    }
}

} // namespace kestro
