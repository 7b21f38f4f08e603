#include "KestroCore/EntryTree.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "HashCombine.h"
#include "KestroSupport/Text.h"
#include "SizeArithmetic.h"

namespace kestro {
namespace {

using Node = EntryTree::Node;

struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

template <class Value> using PathMap = std::unordered_map<std::string, Value, PathHash, std::equal_to<>>;

// Normalised paths hold single "/" separators and none at either end.
std::string_view parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::size_t depthOf(std::string_view path) {
    return path.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(path, '/')) + 1;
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

// Folders first, then names in natural order.
void sortLevel(std::vector<Node> &nodes) {
    std::ranges::stable_sort(nodes, [](const Node &a, const Node &b) {
        if (a.isDirectory != b.isDirectory) {
            return a.isDirectory;
        }
        return a.nameRank < b.nameRank;
    });
}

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
    std::vector<std::string> keys;
    std::vector<std::uint32_t> keyOfName(names.size());
    for (std::size_t at = 0; at < byName.size(); ++at) {
        if (at == 0 || byName[at].name != byName[at - 1].name) {
            keys.push_back(text::localizedStandardSortKey(byName[at].name));
        }
        keyOfName[byName[at].position] = static_cast<std::uint32_t>(keys.size() - 1);
    }
    byName = {};
    std::vector<std::uint32_t> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), 0U);
    std::ranges::sort(byKey, [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> rankOfKey(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < byKey.size(); ++at) {
        if (at > 0 && keys[byKey[at]] != keys[byKey[at - 1]]) {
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

// Collects the levels in one pass over the entries. Counters are kept per direct parent while adding and summed up
// the folders once at the end, so a deep path costs no per-file walk over its ancestors. Every path it is given is
// a view into an entry of the listing (a folder's path is a prefix of one), which outlives the builder, so no
// path is copied for its bookkeeping.
class TreeBuilder {
public:
    explicit TreeBuilder(std::size_t entryCount) { slotOfPath_.reserve(entryCount); }

    void add(std::shared_ptr<const ArchiveEntry> entry) {
        if (entry->isEncrypted) {
            ++encryptedCount_;
        }
        if (entry->path.path().empty()) {
            return;
        }
        if (entry->isDirectory) {
            const std::string_view path = entry->path.path();
            ensureFolder(path, std::move(entry));
        } else {
            addFile(std::move(entry));
        }
    }

    std::int64_t totalSize() const { return totalSize_; }
    std::int64_t fileCount() const { return fileCount_; }
    std::int64_t encryptedCount() const { return encryptedCount_; }

    // Every folder's children with their totals filled in, unsorted.
    PathMap<std::vector<Node>> finish() {
        sumCountersUpTheFolders();
        PathMap<std::vector<Node>> children;
        children.reserve(folders_.size());
        for (auto &[parent, folder] : folders_) {
            for (Node &node : folder.level) {
                if (node.isDirectory) {
                    fillFolderTotals(node);
                }
            }
            folder.level.shrink_to_fit();
            children.emplace(std::string(parent), std::move(folder.level));
        }
        return children;
    }

private:
    void addFile(std::shared_ptr<const ArchiveEntry> shared) {
        const ArchiveEntry &entry = *shared;
        const std::string_view path = entry.path.path();
        const auto parent = parentOf(path);
        // Files of one folder mostly come one after another: their folder is looked up once for all of them.
        if (currentFolder_ == nullptr || parent != currentParent_) {
            ensureFolder(parent, nullptr);
            currentParent_ = parent;
            currentFolder_ = &folders_[parent];
        }
        place(currentFolder_->level, path,
              Node{.path = std::string(path),
                   .name = std::string(lastComponent(path)),
                   .isDirectory = false,
                   .entry = std::move(shared),
                   .totalSize = entry.size,
                   .fileCount = 0,
                   .totalCompressedSize = entry.compressedSize});
        totalSize_ = saturatingAdd(totalSize_, entry.size);
        ++fileCount_;
        currentFolder_->counters.add({.size = entry.size,
                                      .files = 1,
                                      .packedBytes = entry.compressedSize.value_or(0),
                                      .filesWithoutPackedSize = entry.compressedSize ? 0 : 1});
    }

    // Makes sure a folder has a node, creating its missing ancestors first (each exactly once). A node that is
    // already there stays unless it lacks an entry and one is given, so the first folder entry of a path wins.
    void ensureFolder(std::string_view path, std::shared_ptr<const ArchiveEntry> entry) {
        if (path.empty()) {
            return;
        }
        std::vector<std::string_view> newAncestors;
        for (auto folder = parentOf(path); !folder.empty() && knownFolders_.emplace(folder).second;
             folder = parentOf(folder)) {
            newAncestors.push_back(folder);
        }
        knownFolders_.emplace(path);
        for (auto ancestor = newAncestors.rbegin(); ancestor != newAncestors.rend(); ++ancestor) {
            placeFolder(*ancestor, nullptr);
        }
        placeFolder(path, std::move(entry));
    }

    void placeFolder(std::string_view path, std::shared_ptr<const ArchiveEntry> entry) {
        const auto existing = slotOfPath_.find(path);
        auto &level = folders_[parentOf(path)].level;
        if (existing != slotOfPath_.end() && (entry == nullptr || level[existing->second].entry)) {
            return;
        }
        place(level, path,
              Node{.path = std::string(path),
                   .name = std::string(lastComponent(path)),
                   .isDirectory = true,
                   .entry = std::move(entry),
                   .totalSize = 0,
                   .fileCount = 0,
                   .totalCompressedSize = std::nullopt});
    }

    // A later node of the same path replaces the earlier one in its place.
    void place(std::vector<Node> &level, std::string_view path, Node node) {
        const auto [slot, isNew] = slotOfPath_.try_emplace(path, level.size());
        if (isNew) {
            level.push_back(std::move(node));
        } else {
            level[slot->second] = std::move(node);
        }
    }

    // Deepest folders first, so every folder has its whole subtree counted before it is added to its parent.
    void sumCountersUpTheFolders() {
        std::vector<std::string_view> folders(knownFolders_.begin(), knownFolders_.end());
        std::ranges::sort(folders, std::greater<>(), depthOf);
        for (const auto folder : folders) {
            if (folder.empty()) {
                continue;
            }
            const auto own = folders_.find(folder);
            if (own != folders_.end()) {
                const FolderCounters subtotal = own->second.counters;
                folders_[parentOf(folder)].counters.add(subtotal);
            }
        }
    }

    void fillFolderTotals(Node &folder) const {
        const auto found = folders_.find(folder.path);
        if (found == folders_.end()) {
            return;
        }
        const FolderCounters &counters = found->second.counters;
        folder.totalSize = counters.size;
        folder.fileCount = counters.files;
        if (counters.files > 0 && counters.filesWithoutPackedSize == 0) {
            folder.totalCompressedSize = counters.packedBytes;
        }
    }

    // A folder's direct children, and the counters of the files directly in it.
    struct Folder {
        std::vector<Node> level;
        FolderCounters counters;
    };

    // Only folders that hold something; the elements of an unordered map stay where they are as it grows.
    std::unordered_map<std::string_view, Folder> folders_;
    // Each node's place in its level.
    std::unordered_map<std::string_view, std::size_t> slotOfPath_;
    std::unordered_set<std::string_view> knownFolders_{""};
    // The folder of the last file added.
    std::string_view currentParent_;
    Folder *currentFolder_ = nullptr;
    std::int64_t totalSize_ = 0;
    std::int64_t fileCount_ = 0;
    std::int64_t encryptedCount_ = 0;
};

} // namespace

std::optional<std::int64_t> EntryTree::Node::packedSize() const {
    if (isDirectory) {
        return totalCompressedSize;
    }
    return entry ? entry->compressedSize : std::nullopt;
}

std::optional<std::int64_t> EntryTree::Node::compressionPercent() const {
    const auto packed = packedSize();
    return packed ? roundedPercent(*packed, totalSize) : std::nullopt;
}

bool EntryTree::Node::operator==(const Node &other) const {
    const bool sameEntry = entry == other.entry || (entry && other.entry && *entry == *other.entry);
    return sameEntry && path == other.path && name == other.name && isDirectory == other.isDirectory &&
           totalSize == other.totalSize && fileCount == other.fileCount &&
           totalCompressedSize == other.totalCompressedSize && nameRank == other.nameRank;
}

EntryTree::EntryTree(std::vector<ArchiveEntry> entries)
    : entries_(std::make_shared<const std::vector<ArchiveEntry>>(std::move(entries))) {
    {
        // Gone before the names are ranked, so the two never hold their memory at once.
        TreeBuilder builder(entries_->size());
        for (const auto &entry : *entries_) {
            // Shares the ownership of the whole listing, so nodes cost no copy of their entry.
            builder.add(std::shared_ptr<const ArchiveEntry>(entries_, &entry));
        }
        totalSize_ = builder.totalSize();
        fileCount_ = builder.fileCount();
        encryptedCount_ = builder.encryptedCount();
        auto children = builder.finish();
        children_.merge(children);
    }
    rankNames();
    for (auto &[parent, nodes] : children_) {
        sortLevel(nodes);
    }
}

void EntryTree::rankNames() {
    // The entries' names, then those of the folders that no entry stores.
    std::vector<Node *> madeUpFolders;
    for (auto &[parent, nodes] : children_) {
        for (auto &node : nodes) {
            if (!node.entry) {
                madeUpFolders.push_back(&node);
            }
        }
    }
    const std::size_t entryCount = entries_->size();
    std::vector<std::string_view> names;
    names.reserve(entryCount + madeUpFolders.size());
    for (const auto &entry : *entries_) {
        names.push_back(lastComponent(entry.path.path()));
    }
    for (const Node *folder : madeUpFolders) {
        names.push_back(folder->name);
    }
    const auto ranks = naturalRanks(names);
    entryNameRanks_.assign(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(entryCount));
    for (std::size_t folder = 0; folder < madeUpFolders.size(); ++folder) {
        madeUpFolders[folder]->nameRank = ranks[entryCount + folder];
    }
    // A node with an entry is named by its entry's path.
    for (auto &[parent, nodes] : children_) {
        for (auto &node : nodes) {
            if (node.entry) {
                node.nameRank = entryNameRanks_[static_cast<std::size_t>(node.entry.get() - entries_->data())];
            }
        }
    }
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
            names.push_back(node.name);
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
    kestro::hashCombine(seed, node.path);
    kestro::hashCombine(seed, node.isDirectory);
    kestro::hashCombine(seed, node.totalSize);
    kestro::hashCombine(seed, node.fileCount);
    return seed;
}
