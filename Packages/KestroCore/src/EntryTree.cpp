#include "KestroCore/EntryTree.h"

#include <algorithm>
#include <numeric>

#include "HashCombine.h"
#include "KestroSupport/Text.h"
#include "SizeArithmetic.h"

namespace kestro {
namespace {

using Node = EntryTree::Node;
using Listing = std::shared_ptr<const std::vector<ArchiveEntry>>;

// Normalised paths hold single "/" separators and none at either end.
std::string_view parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct FolderCounters {
    std::int64_t size = 0;
    std::int64_t files = 0;
    std::int64_t packedBytes = 0;
    std::int64_t filesWithoutPackedSize = 0;

    void add(const FolderCounters &other) {
        size = saturatingAdd(size, other.size);
        files = saturatingAdd(files, other.files);
        packedBytes = saturatingAdd(packedBytes, other.packedBytes);
        filesWithoutPackedSize = saturatingAdd(filesWithoutPackedSize, other.filesWithoutPackedSize);
    }
};

// Dense ranks in natural order, one per name of `names` at the same position: one collation key per distinct
// name, and names whose keys are equal share a rank.
std::vector<std::uint32_t> naturalRanks(const std::vector<std::string_view> &names) {
    struct Named {
        std::string_view name;
        std::uint32_t position;
    };
    std::vector<Named> byName;
    byName.reserve(names.size());
    for (std::uint32_t position = 0; position < names.size(); ++position) {
        byName.push_back({names[position], position});
    }
    std::ranges::sort(byName, {}, &Named::name);
    // Every key in one buffer: key `k` runs from keyEnds[k - 1] (0 for the first) to keyEnds[k].
    std::string keyBytes;
    std::vector<std::size_t> keyEnds;
    std::vector<std::uint32_t> keyOfName(names.size());
    for (std::size_t at = 0; at < byName.size(); ++at) {
        if (at == 0 || byName[at].name != byName[at - 1].name) {
            text::appendLocalizedStandardSortKey(byName[at].name, keyBytes);
            keyEnds.push_back(keyBytes.size());
        }
        keyOfName[byName[at].position] = static_cast<std::uint32_t>(keyEnds.size() - 1);
    }
    byName = {};
    const auto key = [&](std::uint32_t k) {
        const std::size_t start = k == 0 ? 0 : keyEnds[k - 1];
        return std::string_view(keyBytes).substr(start, keyEnds[k] - start);
    };
    std::vector<std::uint32_t> byKey(keyEnds.size());
    std::iota(byKey.begin(), byKey.end(), 0U);
    std::ranges::sort(byKey, {}, key);
    std::vector<std::uint32_t> rankOfKey(keyEnds.size());
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < byKey.size(); ++at) {
        if (at > 0 && key(byKey[at]) != key(byKey[at - 1])) {
            ++rank;
        }
        rankOfKey[byKey[at]] = rank;
    }
    std::vector<std::uint32_t> ranks(names.size());
    for (std::size_t position = 0; position < names.size(); ++position) {
        ranks[position] = rankOfKey[keyOfName[position]];
    }
    return ranks;
}

// Collects the levels in one pass over the entries, then makes each level's nodes at once, sorted, in a vector of
// its final size. Counters are kept per direct parent while adding and summed up the folders once at the end, so a
// deep path costs no per-file walk over its ancestors. Every path it keeps is a view into an entry of the listing
// (a folder's path is a leading part of one), so no path is copied.
//
// A path placed twice in one level makes one node, in the place of its first: the last file of that path; without
// a file, the folder (with the first folder entry of that path, if any).
class TreeBuilder {
public:
    explicit TreeBuilder(Listing listing) : listing_(std::move(listing)) {
        folders_.push_back({});
        folderIndex_.emplace(std::string_view(), 0U);
    }

    void add(std::uint32_t position) {
        const ArchiveEntry &entry = (*listing_)[position];
        if (entry.isEncrypted) {
            ++encryptedCount_;
        }
        const std::string_view path = entry.path.path();
        if (path.empty()) {
            return;
        }
        if (entry.isDirectory) {
            Folder &folder = folders_[folderAt(path)];
            if (folder.entry == nullptr) {
                folder.entry = &entry;
            }
            return;
        }
        const auto parent = parentOf(path);
        // Files of one folder mostly come one after another: their folder is looked up once for all of them.
        if (parent != currentParent_) {
            currentFolder_ = folderAt(parent);
            currentParent_ = parent;
        }
        Folder &folder = folders_[currentFolder_];
        folder.children.push_back(
            {.at = position, .order = static_cast<std::uint32_t>(folder.children.size()), .isFolder = false});
        folder.counters.add({.size = entry.size,
                             .files = 1,
                             .packedBytes = entry.compressedSize.value_or(0),
                             .filesWithoutPackedSize = entry.compressedSize ? 0 : 1});
        totalSize_ = saturatingAdd(totalSize_, entry.size);
        ++fileCount_;
    }

    std::int64_t totalSize() const { return totalSize_; }
    std::int64_t fileCount() const { return fileCount_; }
    std::int64_t encryptedCount() const { return encryptedCount_; }

    // The names of the folders that no entry stores, in the order `finish` takes their ranks.
    std::vector<std::string_view> madeUpFolderNames() const {
        std::vector<std::string_view> names;
        for (std::size_t folder = 1; folder < folders_.size(); ++folder) {
            if (folders_[folder].entry == nullptr) {
                names.push_back(lastComponent(folders_[folder].path));
            }
        }
        return names;
    }

    // Every folder that holds something, with its sorted nodes. `entryRanks` and `madeUpRanks` are the name ranks
    // of the listing's entries and of `madeUpFolderNames()`.
    template <class Levels>
    void finish(const std::vector<std::uint32_t> &entryRanks, const std::vector<std::uint32_t> &madeUpRanks,
                Levels &levels) {
        rankFolders(entryRanks, madeUpRanks);
        // Children come after their parents, so going backwards counts each whole subtree before its parent.
        for (std::size_t folder = folders_.size() - 1; folder > 0; --folder) {
            folders_[folders_[folder].parent].counters.add(folders_[folder].counters);
        }
        levels.reserve(folders_.size());
        for (Folder &folder : folders_) {
            if (!folder.children.empty()) {
                levels.emplace(folder.path, makeLevel(folder.children, entryRanks));
                folder.children = {};
            }
        }
    }

private:
    // A folder's child in the order it was placed: a file entry or a folder.
    struct Child {
        // The entry's position in the listing, or the folder's in `folders_`.
        std::uint32_t at = 0;
        std::uint32_t order = 0;
        std::uint32_t rank = 0;
        bool isFolder = false;
    };

    struct Folder {
        std::string_view path;
        std::uint32_t parent = 0;
        // The first folder entry of this path; none while the archive stores none.
        const ArchiveEntry *entry = nullptr;
        std::uint32_t rank = 0;
        std::vector<Child> children{};
        // The files directly in it, and after `finish` every file below it.
        FolderCounters counters{};
    };

    // The folder of `path`, made with its missing ancestors (each exactly once) when new.
    std::uint32_t folderAt(std::string_view path) {
        std::vector<std::string_view> missing;
        auto known = folderIndex_.find(path);
        for (; known == folderIndex_.end(); known = folderIndex_.find(path)) {
            missing.push_back(path);
            path = parentOf(path);
        }
        std::uint32_t folder = known->second;
        for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
            const auto parent = folder;
            folder = static_cast<std::uint32_t>(folders_.size());
            folders_.push_back({.path = *made, .parent = parent});
            folderIndex_.emplace(*made, folder);
            auto &siblings = folders_[parent].children;
            siblings.push_back({.at = folder, .order = static_cast<std::uint32_t>(siblings.size()), .isFolder = true});
        }
        return folder;
    }

    void rankFolders(const std::vector<std::uint32_t> &entryRanks, const std::vector<std::uint32_t> &madeUpRanks) {
        auto madeUpRank = madeUpRanks.begin();
        for (std::size_t folder = 1; folder < folders_.size(); ++folder) {
            Folder &made = folders_[folder];
            made.rank = made.entry == nullptr ? *madeUpRank++ : entryRanks[entryPosition(*made.entry)];
        }
    }

    std::uint32_t entryPosition(const ArchiveEntry &entry) const {
        return static_cast<std::uint32_t>(&entry - listing_->data());
    }

    std::string_view pathOf(const Child &child) const {
        return child.isFolder ? folders_[child.at].path : (*listing_)[child.at].path.path();
    }

    // Folders first, then names in natural order, then the order they were placed in.
    std::vector<Node> makeLevel(std::vector<Child> &children, const std::vector<std::uint32_t> &entryRanks) const {
        for (Child &child : children) {
            child.rank = child.isFolder ? folders_[child.at].rank : entryRanks[child.at];
        }
        std::ranges::sort(children, [](const Child &a, const Child &b) {
            return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
        });
        mergeSamePaths(children);
        std::vector<Node> level;
        level.reserve(children.size());
        for (const bool folders : {true, false}) {
            for (const Child &child : children) {
                if (child.isFolder == folders) {
                    level.push_back(folders ? folderNode(child) : fileNode(child));
                }
            }
        }
        return level;
    }

    // Only names of equal rank can be the same path, so a level of distinct ranks is left as it is.
    void mergeSamePaths(std::vector<Child> &children) const {
        auto kept = children.begin();
        for (auto run = children.begin(); run != children.end();) {
            const auto runEnd = std::find_if(run, children.end(),
                                             [rank = run->rank](const Child &child) { return child.rank != rank; });
            if (runEnd - run == 1) {
                *kept++ = *run;
            } else {
                kept = mergeRun(run, runEnd, kept);
            }
            run = runEnd;
        }
        children.erase(kept, children.end());
    }

    // Moves one child per distinct path of [run, runEnd) to `out`, in their first places' order, and returns the end.
    std::vector<Child>::iterator mergeRun(std::vector<Child>::iterator run, std::vector<Child>::iterator runEnd,
                                          std::vector<Child>::iterator out) const {
        std::vector<Child> byPath(run, runEnd);
        std::ranges::stable_sort(byPath, {}, [this](const Child &child) { return pathOf(child); });
        std::vector<Child> merged;
        for (auto same = byPath.begin(); same != byPath.end();) {
            const auto sameEnd =
                std::find_if(same, byPath.end(), [&](const Child &child) { return pathOf(child) != pathOf(*same); });
            const auto lastFile = std::find_if(std::make_reverse_iterator(sameEnd), std::make_reverse_iterator(same),
                                               [](const Child &child) { return !child.isFolder; });
            Child winner = lastFile.base() == same ? *same : *std::prev(lastFile.base());
            winner.order = same->order;
            merged.push_back(winner);
            same = sameEnd;
        }
        std::ranges::sort(merged, {}, &Child::order);
        return std::ranges::move(merged, out).out;
    }

    Node fileNode(const Child &child) const {
        const ArchiveEntry &entry = (*listing_)[child.at];
        Node node(listing_, entry.path.path(), &entry, false);
        node.totalSize = entry.size;
        node.totalCompressedSize = entry.compressedSize;
        node.nameRank = child.rank;
        return node;
    }

    Node folderNode(const Child &child) const {
        const Folder &folder = folders_[child.at];
        Node node(listing_, folder.path, folder.entry, true);
        node.totalSize = folder.counters.size;
        node.fileCount = folder.counters.files;
        if (folder.counters.files > 0 && folder.counters.filesWithoutPackedSize == 0) {
            node.totalCompressedSize = folder.counters.packedBytes;
        }
        node.nameRank = child.rank;
        return node;
    }

    Listing listing_;
    // The root first; every folder after its parent.
    std::vector<Folder> folders_;
    std::unordered_map<std::string_view, std::uint32_t> folderIndex_;
    // The folder of the last file added.
    std::string_view currentParent_;
    std::uint32_t currentFolder_ = 0;
    std::int64_t totalSize_ = 0;
    std::int64_t fileCount_ = 0;
    std::int64_t encryptedCount_ = 0;
};

} // namespace

EntryTree::Node::Node(std::shared_ptr<const std::vector<ArchiveEntry>> listing, std::string_view path,
                      const ArchiveEntry *entry, bool isDirectory)
    : isDirectory(isDirectory), listing_(std::move(listing)), entry_(entry), path_(path),
      nameStart_(static_cast<std::uint32_t>(path.size() - lastComponent(path).size())) {}

std::optional<std::int64_t> EntryTree::Node::packedSize() const {
    if (isDirectory) {
        return totalCompressedSize;
    }
    return entry_ ? entry_->compressedSize : std::nullopt;
}

std::optional<std::int64_t> EntryTree::Node::compressionPercent() const {
    const auto packed = packedSize();
    return packed ? roundedPercent(*packed, totalSize) : std::nullopt;
}

bool EntryTree::Node::operator==(const Node &other) const {
    const bool sameEntry = entry_ == other.entry_ || (entry_ && other.entry_ && *entry_ == *other.entry_);
    return sameEntry && path_ == other.path_ && isDirectory == other.isDirectory && totalSize == other.totalSize &&
           fileCount == other.fileCount && totalCompressedSize == other.totalCompressedSize &&
           nameRank == other.nameRank;
}

EntryTree::EntryTree(std::vector<ArchiveEntry> entries)
    : entries_(std::make_shared<const std::vector<ArchiveEntry>>(std::move(entries))) {
    TreeBuilder builder(entries_);
    for (std::uint32_t position = 0; position < entries_->size(); ++position) {
        builder.add(position);
    }
    totalSize_ = builder.totalSize();
    fileCount_ = builder.fileCount();
    encryptedCount_ = builder.encryptedCount();

    // The entries' names, then those of the folders that no entry stores.
    const std::size_t entryCount = entries_->size();
    std::vector<std::string_view> names;
    {
        const auto madeUp = builder.madeUpFolderNames();
        names.reserve(entryCount + madeUp.size());
        for (const auto &entry : *entries_) {
            names.push_back(lastComponent(entry.path.path()));
        }
        names.insert(names.end(), madeUp.begin(), madeUp.end());
    }
    auto ranks = naturalRanks(names);
    names = {};
    const std::vector<std::uint32_t> madeUpRanks(ranks.begin() + static_cast<std::ptrdiff_t>(entryCount), ranks.end());
    ranks.resize(entryCount);
    ranks.shrink_to_fit();
    entryNameRanks_ = std::move(ranks);
    builder.finish(entryNameRanks_, madeUpRanks, children_);
}

EntryTree::Node EntryTree::entryNode(std::size_t position) const {
    const ArchiveEntry &entry = (*entries_)[position];
    Node node(entries_, entry.path.path(), &entry, entry.isDirectory);
    node.totalSize = entry.size;
    node.fileCount = entry.isDirectory ? 0 : 1;
    node.nameRank = entryNameRanks_[position];
    return node;
}

const std::vector<EntryTree::Node> &EntryTree::nodes(std::string_view in) const {
    static const std::vector<Node> none;
    const auto found = children_.find(in);
    return found == children_.end() ? none : found->second;
}

bool EntryTree::contains(std::string_view directory) const {
    return directory.empty() || children_.find(directory) != children_.end();
}

std::vector<std::string> EntryTree::topLevelDirectories() const {
    std::vector<std::string> names;
    for (const auto &node : rootNodes()) {
        if (node.isDirectory) {
            names.emplace_back(node.name());
        }
    }
    return names;
}

std::int64_t EntryTree::topLevelFileCount() const {
    return std::ranges::count_if(rootNodes(), [](const Node &node) { return !node.isDirectory; });
}

} // namespace kestro

std::size_t std::hash<kestro::EntryTree::Node>::operator()(const kestro::EntryTree::Node &node) const noexcept {
    std::size_t seed = 0;
    kestro::hashCombine(seed, node.path());
    kestro::hashCombine(seed, node.isDirectory);
    kestro::hashCombine(seed, node.totalSize);
    kestro::hashCombine(seed, node.fileCount);
    return seed;
}
