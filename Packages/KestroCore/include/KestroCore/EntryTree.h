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
    // A node refers to its path in the listing's entries (a folder the archive does not store takes a leading
    // part of an entry's path), so nodes cost no copy of names; a node shares the ownership of those entries, so
    // one kept after its tree is gone stays valid.
    class Node {
    public:
        // An empty path, no entry.
        Node() = default;
        // `path` lies inside an entry of `listing`, and `entry` (none for a folder the archive does not store)
        // is one of them.
        Node(std::shared_ptr<const std::vector<ArchiveEntry>> listing, std::string_view path, const ArchiveEntry *entry,
             bool isDirectory);

        std::string_view path() const { return path_; }
        // The last component of `path`.
        std::string_view name() const { return path_.substr(nameStart_); }
        std::string_view id() const { return path_; }
        // None for a folder the archive does not store itself.
        const ArchiveEntry *entry() const { return entry_; }

        bool isDirectory = false;
        // A file: its size; a folder: the sizes of all files below it, at any depth.
        std::int64_t totalSize = 0;
        // A file: 0; a folder: the number of files below it, at any depth.
        std::int64_t fileCount = 0;
        // A file: its packed size; a folder: the packed sizes of all files below it, or none when one of them
        // lacks it or there is no file below.
        std::optional<std::int64_t> totalCompressedSize;
        // The name's place in natural order among every name of the listing; names that compare equal share it.
        std::uint32_t nameRank = 0;

        std::optional<std::int64_t> packedSize() const;
        // `packedSize` as a percentage of `totalSize`, rounded half away from zero.
        std::optional<std::int64_t> compressionPercent() const;

        // Entries compare by value.
        bool operator==(const Node &other) const;

    private:
        std::shared_ptr<const std::vector<ArchiveEntry>> listing_;
        const ArchiveEntry *entry_ = nullptr;
        std::string_view path_;
        std::uint32_t nameStart_ = 0;
    };

    explicit EntryTree(std::vector<ArchiveEntry> entries);

    // The listing the tree was built from, unchanged and in order.
    const std::vector<ArchiveEntry> &entries() const { return *entries_; }
    const std::vector<Node> &rootNodes() const { return nodes(""); }
    // Sums over every file entry, including those whose node a later entry of the same path replaced.
    std::int64_t totalSize() const { return totalSize_; }
    std::int64_t fileCount() const { return fileCount_; }
    // A node of `entries()[position]` on its own, as a flat list of entries shows it: its own size, one file or
    // none, no packed total.
    Node entryNode(std::size_t position) const;
    // Entries of any kind flagged as encrypted.
    std::int64_t encryptedCount() const { return encryptedCount_; }

    // A folder's sorted children ("" for the root); empty when nothing was placed in it.
    const std::vector<Node> &nodes(std::string_view in) const;
    // True for the root and for every folder that holds something.
    bool contains(std::string_view directory) const;
    std::vector<std::string> topLevelDirectories() const;
    std::int64_t topLevelFileCount() const;

private:
    std::shared_ptr<const std::vector<ArchiveEntry>> entries_;
    // The name rank of each entry's last path component.
    std::vector<std::uint32_t> entryNameRanks_;
    // Keyed by views into the entries, which the tree shares with its copies.
    std::unordered_map<std::string_view, std::vector<Node>> children_;
    std::int64_t totalSize_ = 0;
    std::int64_t fileCount_ = 0;
    std::int64_t encryptedCount_ = 0;
};

} // namespace kestro

template <> struct std::hash<kestro::EntryTree::Node> {
    std::size_t operator()(const kestro::EntryTree::Node &node) const noexcept;
};
