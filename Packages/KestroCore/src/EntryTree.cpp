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

// Dense ranks of names in natural order: one collation key per distinct name, names whose keys are equal share a
// rank.
class NameRanks {
public:
    explicit NameRanks(std::vector<std::string_view> names) {
        std::ranges::sort(names);
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<std::string> keys;
        keys.reserve(names.size());
        for (const auto name : names) {
            keys.push_back(text::localizedStandardSortKey(name));
        }
        std::vector<std::uint32_t> order(names.size());
        std::iota(order.begin(), order.end(), 0U);
        std::ranges::sort(order, [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        ranks_.reserve(names.size());
        std::uint32_t rank = 0;
        for (std::size_t position = 0; position < order.size(); ++position) {
            if (position > 0 && keys[order[position]] != keys[order[position - 1]]) {
                ++rank;
            }
            ranks_.emplace(names[order[position]], rank);
        }
    }

    std::uint32_t of(std::string_view name) const { return ranks_.at(name); }

private:
    std::unordered_map<std::string_view, std::uint32_t> ranks_;
};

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
        children.reserve(levels_.size());
        for (auto &[parent, nodes] : levels_) {
            for (Node &node : nodes) {
                if (node.isDirectory) {
                    fillFolderTotals(node);
                }
            }
            nodes.shrink_to_fit();
            children.emplace(std::string(parent), std::move(nodes));
        }
        return children;
    }

private:
    void addFile(std::shared_ptr<const ArchiveEntry> shared) {
        const ArchiveEntry &entry = *shared;
        const std::string_view path = entry.path.path();
        const auto parent = parentOf(path);
        ensureFolder(parent, nullptr);
        place(path, Node{.path = std::string(path),
                         .name = std::string(lastComponent(path)),
                         .isDirectory = false,
                         .entry = std::move(shared),
                         .totalSize = entry.size,
                         .fileCount = 0,
                         .totalCompressedSize = entry.compressedSize});
        totalSize_ = saturatingAdd(totalSize_, entry.size);
        ++fileCount_;
        counters_[parent].add({.size = entry.size,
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
        if (existing != slotOfPath_.end() && (entry == nullptr || levels_[parentOf(path)][existing->second].entry)) {
            return;
        }
        place(path, Node{.path = std::string(path),
                         .name = std::string(lastComponent(path)),
                         .isDirectory = true,
                         .entry = std::move(entry),
                         .totalSize = 0,
                         .fileCount = 0,
                         .totalCompressedSize = std::nullopt});
    }

    // A later node of the same path replaces the earlier one in its place.
    void place(std::string_view path, Node node) {
        auto &level = levels_[parentOf(path)];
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
            const auto own = counters_.find(folder);
            if (own != counters_.end()) {
                const FolderCounters subtotal = own->second;
                counters_[parentOf(folder)].add(subtotal);
            }
        }
    }

    void fillFolderTotals(Node &folder) const {
        const auto found = counters_.find(folder.path);
        if (found == counters_.end()) {
            return;
        }
        const FolderCounters &counters = found->second;
        folder.totalSize = counters.size;
        folder.fileCount = counters.files;
        if (counters.files > 0 && counters.filesWithoutPackedSize == 0) {
            folder.totalCompressedSize = counters.packedBytes;
        }
    }

    std::unordered_map<std::string_view, std::vector<Node>> levels_;
    // Each node's place in its level.
    std::unordered_map<std::string_view, std::size_t> slotOfPath_;
    std::unordered_set<std::string_view> knownFolders_{""};
    std::unordered_map<std::string_view, FolderCounters> counters_;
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
    std::vector<std::string_view> names;
    names.reserve(entries_->size());
    for (const auto &entry : *entries_) {
        names.push_back(lastComponent(entry.path.path()));
    }
    for (const auto &[parent, nodes] : children_) {
        for (const auto &node : nodes) {
            if (!node.entry) {
                names.push_back(node.name);
            }
        }
    }
    const NameRanks ranks(std::move(names));
    entryNameRanks_.reserve(entries_->size());
    for (const auto &entry : *entries_) {
        entryNameRanks_.push_back(ranks.of(lastComponent(entry.path.path())));
    }
    for (auto &[parent, nodes] : children_) {
        for (auto &node : nodes) {
            node.nameRank = ranks.of(node.name);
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
