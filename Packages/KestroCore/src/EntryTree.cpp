#include "KestroCore/EntryTree.h"

#include <algorithm>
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

// Folders first, then names in natural order. One collation key per name keeps large folders cheap to sort.
void sortLevel(std::vector<Node> &nodes) {
    std::vector<std::pair<std::string, Node>> keyed;
    keyed.reserve(nodes.size());
    for (auto &node : nodes) {
        auto key = text::localizedStandardSortKey(node.name);
        keyed.emplace_back(std::move(key), std::move(node));
    }
    std::ranges::stable_sort(keyed, [](const auto &a, const auto &b) {
        if (a.second.isDirectory != b.second.isDirectory) {
            return a.second.isDirectory;
        }
        return a.first < b.first;
    });
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        nodes[index] = std::move(keyed[index].second);
    }
}

// Collects the levels in one pass over the entries. Counters are kept per direct parent while adding and summed up
// the folders once at the end, so a deep path costs no per-file walk over its ancestors.
class TreeBuilder {
public:
    void add(const ArchiveEntry &entry) {
        if (entry.isEncrypted) {
            ++encryptedCount_;
        }
        if (entry.path.components().empty()) {
            return;
        }
        if (entry.isDirectory) {
            ensureFolder(entry.path.path(), &entry);
        } else {
            addFile(entry);
        }
    }

    std::int64_t totalSize() const { return totalSize_; }
    std::int64_t fileCount() const { return fileCount_; }
    std::int64_t encryptedCount() const { return encryptedCount_; }

    // Every folder's children with their totals filled in, sorted.
    PathMap<std::vector<Node>> finish() {
        sumCountersUpTheFolders();
        PathMap<std::vector<Node>> children;
        for (auto &[parent, level] : levels_) {
            std::vector<Node> nodes;
            nodes.reserve(level.size());
            for (auto &[name, node] : level) {
                if (node.isDirectory) {
                    fillFolderTotals(node);
                }
                nodes.push_back(std::move(node));
            }
            sortLevel(nodes);
            children.emplace(parent, std::move(nodes));
        }
        return children;
    }

private:
    void addFile(const ArchiveEntry &entry) {
        const std::string &path = entry.path.path();
        const auto parent = parentOf(path);
        ensureFolder(parent, nullptr);
        Node node{.path = path,
                  .name = std::string(lastComponent(path)),
                  .isDirectory = false,
                  .entry = entry,
                  .totalSize = entry.size,
                  .fileCount = 0,
                  .totalCompressedSize = entry.compressedSize};
        levelAt(parent).insert_or_assign(node.name, std::move(node));
        totalSize_ = saturatingAdd(totalSize_, entry.size);
        ++fileCount_;
        counters_[std::string(parent)].add({.size = entry.size,
                                            .files = 1,
                                            .packedBytes = entry.compressedSize.value_or(0),
                                            .filesWithoutPackedSize = entry.compressedSize ? 0 : 1});
    }

    // Makes sure a folder has a node, creating its missing ancestors first (each exactly once). A node that is
    // already there stays unless it lacks an entry and one is given, so the first folder entry of a path wins.
    void ensureFolder(std::string_view path, const ArchiveEntry *entry) {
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
        placeFolder(path, entry);
    }

    void placeFolder(std::string_view path, const ArchiveEntry *entry) {
        auto &level = levelAt(parentOf(path));
        const std::string name(lastComponent(path));
        const auto existing = level.find(name);
        if (existing != level.end() && (entry == nullptr || existing->second.entry)) {
            return;
        }
        level.insert_or_assign(name, Node{.path = std::string(path),
                                          .name = name,
                                          .isDirectory = true,
                                          .entry = entry ? std::optional(*entry) : std::nullopt,
                                          .totalSize = 0,
                                          .fileCount = 0,
                                          .totalCompressedSize = std::nullopt});
    }

    PathMap<Node> &levelAt(std::string_view parent) {
        auto found = levels_.find(parent);
        return found != levels_.end() ? found->second : levels_[std::string(parent)];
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
                counters_[std::string(parentOf(folder))].add(subtotal);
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

    PathMap<PathMap<Node>> levels_;
    std::unordered_set<std::string, PathHash, std::equal_to<>> knownFolders_{""};
    PathMap<FolderCounters> counters_;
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

EntryTree::EntryTree(std::vector<ArchiveEntry> entries) : entries_(std::move(entries)) {
    TreeBuilder builder;
    for (const auto &entry : entries_) {
        builder.add(entry);
    }
    totalSize_ = builder.totalSize();
    fileCount_ = builder.fileCount();
    encryptedCount_ = builder.encryptedCount();
    auto children = builder.finish();
    children_.merge(children);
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
