#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KestroCore/ArchiveEntry.h"

namespace kestro {

// The folder hierarchy of a listing: folders the archive never stored are made up, sizes and file counts are summed
// up the folders, and every folder's children are sorted folders first, then by name as a file manager orders them
// ("file9" before "file10"). Built once and only read afterwards.
//
// Every name is ranked once, in that natural order over the whole listing, so that views can order rows (of one
// level or of several) by integer comparisons instead of collating names again.
//
// A file is every entry that is not a folder (symbolic links included) and has a non-empty path.
class EntryTree {
public:
    struct Node {
        std::string path;
        // The last component of `path`.
        std::string name;
        bool isDirectory = false;
        // None for a folder the archive does not store itself. The tree's own entry, shared rather than copied: a
        // node kept after its tree is gone keeps the listing's entries alive.
        std::shared_ptr<const ArchiveEntry> entry;
        // A file: its size; a folder: the sizes of all files below it, at any depth.
        std::int64_t totalSize = 0;
        // A file: 0; a folder: the number of files below it, at any depth.
        std::int64_t fileCount = 0;
        // A file: its packed size; a folder: the packed sizes of all files below it, or none when one of them
        // lacks it or there is no file below.
        std::optional<std::int64_t> totalCompressedSize;
        // The name's place in natural order among every name of the listing; names that compare equal share it.
        std::uint32_t nameRank = 0;

        const std::string &id() const { return path; }
        std::optional<std::int64_t> packedSize() const;
        // `packedSize` as a percentage of `totalSize`, rounded half away from zero.
        std::optional<std::int64_t> compressionPercent() const;

        // Entries compare by value.
        bool operator==(const Node &other) const;
    };

    explicit EntryTree(std::vector<ArchiveEntry> entries);

    // The listing the tree was built from, unchanged and in order.
    const std::vector<ArchiveEntry> &entries() const { return *entries_; }
    const std::vector<Node> &rootNodes() const { return nodes(""); }
    // Sums over every file entry, including those whose node a later entry of the same path replaced.
    std::int64_t totalSize() const { return totalSize_; }
    std::int64_t fileCount() const { return fileCount_; }
    // `entries()[position]`, sharing the listing's ownership as the nodes do.
    std::shared_ptr<const ArchiveEntry> sharedEntry(std::size_t position) const {
        return {entries_, &(*entries_)[position]};
    }
    // The `nameRank` of the last path component of `entries()[position]`.
    std::uint32_t entryNameRank(std::size_t position) const { return entryNameRanks_[position]; }
    // Entries of any kind flagged as encrypted.
    std::int64_t encryptedCount() const { return encryptedCount_; }

    // A folder's sorted children ("" for the root); empty when nothing was placed in it.
    const std::vector<Node> &nodes(std::string_view in) const;
    // True for the root and for every folder that holds something.
    bool contains(std::string_view directory) const;
    std::vector<std::string> topLevelDirectories() const;
    std::int64_t topLevelFileCount() const;

private:
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };

    void rankNames();

    std::shared_ptr<const std::vector<ArchiveEntry>> entries_;
    std::vector<std::uint32_t> entryNameRanks_;
    std::unordered_map<std::string, std::vector<Node>, PathHash, std::equal_to<>> children_;
    std::int64_t totalSize_ = 0;
    std::int64_t fileCount_ = 0;
    std::int64_t encryptedCount_ = 0;
};

} // namespace kestro

template <> struct std::hash<kestro::EntryTree::Node> {
    std::size_t operator()(const kestro::EntryTree::Node &node) const noexcept;
};
