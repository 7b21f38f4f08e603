#include "KestroCore/ExtractPlanner.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/FileNameExtension.h"
#include "KestroCore/VolumeSet.h"
#include "SizeArithmetic.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

// Listing sizes are untrusted: the estimate saturates instead of overflowing.
std::int64_t estimatedSize(const ArchiveEntry &entry) {
    if (entry.size > 0) {
        return entry.size;
    }
    // A negative packed size is a broken listing, not a reason to shrink the estimate.
    if (!entry.compressedSize || *entry.compressedSize <= 0) {
        return 0;
    }
    std::int64_t product = 0;
    return __builtin_mul_overflow(*entry.compressedSize, ExtractPlanner::unknownSizeMultiplier, &product)
               ? std::numeric_limits<std::int64_t>::max()
               : product;
}

// The name without the longest extension of `format` that ends it, compared without regard to letter case.
std::optional<std::string> strippingFormatExtension(std::string_view name, ArchiveFormat format) {
    const auto listed = extensions(format);
    std::vector<std::string_view> longestFirst(listed.begin(), listed.end());
    std::ranges::stable_sort(longestFirst, std::ranges::greater{}, &std::string_view::size);
    for (const auto extension : longestFirst) {
        const auto suffixLength = extension.size() + 1;
        if (name.size() < suffixLength) {
            continue;
        }
        const auto suffix = name.substr(name.size() - suffixLength);
        if (suffix.front() == '.' && text::equalsIgnoringCase(suffix.substr(1), extension)) {
            return std::string(name.substr(0, name.size() - suffixLength));
        }
    }
    return std::nullopt;
}

Url destinationFolder(const ExtractDestination &destination, const Url &archiveFolder, std::string_view baseName) {
    if (const auto *custom = std::get_if<ExtractDestination::Custom>(&destination.value)) {
        // Only an absolute folder is made a folder URL: anything else would be taken relative to the program's
        // working folder, so it is handed on as it is and refused by the extraction.
        if (!custom->folder.isFileUrl() || !custom->folder.path().starts_with('/')) {
            return custom->folder;
        }
        return Url::fileUrl(custom->folder.path(), true);
    }
    if (const auto *named = std::get_if<ExtractDestination::NamedFolder>(&destination.value)) {
        return archiveFolder.appendingPathComponent(named->name.value_or(std::string(baseName)), true);
    }
    return archiveFolder;
}

std::optional<std::string> flattenedRoot(const ExtractOptions &options, const EntrySelection &selection,
                                         const EntryTree &tree, std::string_view baseName) {
    if (!std::holds_alternative<ExtractDestination::NamedFolder>(options.destination.value) ||
        !options.flattenSingleRoot || !selection.isAll()) {
        return std::nullopt;
    }
    auto root = singleRootDirectory(tree);
    if (!root || !text::equalsIgnoringCase(*root, baseName)) {
        return std::nullopt;
    }
    return root;
}

} // namespace

std::optional<std::string> singleRootDirectory(const EntryTree &tree) {
    if (tree.topLevelFileCount() != 0) {
        return std::nullopt;
    }
    auto directories = tree.topLevelDirectories();
    if (directories.size() != 1) {
        return std::nullopt;
    }
    return std::move(directories.front());
}

namespace ExtractPlanner {

ExtractPlan plan(const Url &archive, const EntryTree &tree, const ExtractOptions &options,
                 const EntrySelection &selection) {
    const auto archiveFolder = archive.deletingLastPathComponent();
    const auto baseName = archiveBaseName(archive.lastPathComponent());
    auto expanded = expand(selection, tree);

    std::int64_t estimatedBytes = 0;
    std::int64_t holeBytes = 0;
    std::int64_t entryCount = 0;
    for (const auto &entry : tree.entries()) {
        if (entry.isDirectory || !expanded.contains(entry.index)) {
            continue;
        }
        ++entryCount;
        estimatedBytes = saturatingAdd(estimatedBytes, estimatedSize(entry));
        if (entry.dataSize && *entry.dataSize >= 0 && *entry.dataSize < entry.size) {
            holeBytes = saturatingAdd(holeBytes, entry.size - *entry.dataSize);
        }
    }

    return ExtractPlan{
        .archive = archive,
        .destinationDirectory = destinationFolder(options.destination, archiveFolder, baseName),
        .flattenedRoot = flattenedRoot(options, selection, tree, baseName),
        .selection = std::move(expanded),
        .conflictPolicy = options.conflictPolicy,
        .estimatedBytes = estimatedBytes,
        .entryCount = entryCount,
        .holeBytes = std::min(holeBytes, estimatedBytes),
    };
}

std::string archiveBaseName(std::string_view fileName) {
    const auto volumeArchive = VolumeSet::archiveName(fileName);
    const std::string name = volumeArchive ? *volumeArchive : std::string(fileName);

    std::optional<std::string> stripped;
    if (const auto format = detectFormat(name)) {
        stripped = strippingFormatExtension(name, *format);
    }
    if (!stripped) {
        stripped = std::string(filename::deletingExtension(name));
    }
    // A name that is nothing but an extension (".zip") names no folder, and "." or ".." (from "..zip" or "...zip")
    // would name the archive's own folder or its parent; keep it whole.
    return stripped->empty() || *stripped == "." || *stripped == ".." ? name : *stripped;
}

EntrySelection expand(const EntrySelection &selection, const EntryTree &tree) {
    const auto *chosen = std::get_if<EntrySelection::Indexes>(&selection.value);
    if (chosen == nullptr) {
        return selection;
    }
    std::unordered_set<std::string_view> selectedFolders;
    for (const auto &entry : tree.entries()) {
        if (entry.isDirectory && chosen->indexes.contains(entry.index)) {
            selectedFolders.insert(entry.path.path());
        }
    }
    auto indexes = chosen->indexes;
    if (selectedFolders.empty()) {
        return EntrySelection::indexes(std::move(indexes));
    }
    // A path lies below a folder exactly when its text up to one of its own slashes is the folder's path.
    for (const auto &entry : tree.entries()) {
        const std::string_view path = entry.path.path();
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            if (selectedFolders.contains(path.substr(0, slash))) {
                indexes.insert(entry.index);
                break;
            }
        }
    }
    return EntrySelection::indexes(std::move(indexes));
}

} // namespace ExtractPlanner

} // namespace kestro
