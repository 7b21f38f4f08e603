/*
 * Turns the chosen inputs into the list of entries that an archive will hold, without writing
 * anything. Each input is looked up, tested against the exclusions, given a free top-level name
 * and, when it is a folder, walked, so that contents take their archive path from the one their
 * folder was given. What cannot be archived lands in the failure, skip or exclusion records of the
 * same inventory instead of ending the run. A separate estimate only adds up file sizes and ends
 * early once a limit is reached.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestroCore/CreatePlanner.h"
#include "KestroCore/FileNameExtension.h"
#include "KestroCore/GlobPattern.h"
#include "KestroCore/WindowsNames.h"
#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroSupport/Text.h"
#include "Operations/NumberedName.h"

namespace kestro {

namespace {

using Attributes = InventoryReader::Attributes;

// Names already given within one folder of the archive, compared without regard to letter case, as on the
// case-insensitive volumes that the archive may be unpacked onto.
class NameRegister {
public:
    // Returns a name that no earlier claim on this register returned, and records it. The first
    // claimant keeps its spelling: after "Photo.jpg", a claim for "photo.jpg" meets the same
    // lowercased key and tries the numbered forms from 1 upwards until one is free.
    std::string claim(const std::string &candidate) {
        if (used_.insert(text::lowercased(candidate)).second) {
            return candidate;
        }
        for (long long number = 1;; ++number) {
            std::string attempt = numberedName(candidate, number);
            if (used_.insert(text::lowercased(attempt)).second) {
                return attempt;
            }
        }
    }

private:
    std::set<std::string> used_;
};

class InventoryBuilder {
public:
    // Metadata is left out of Windows archives even when its own option is off. Empty patterns are
    // dropped here, so isExcluded() need not test for them.
    InventoryBuilder(const CreateOptions &options, const InventoryReader &reader)
        : options_(options), reader_(reader), excludeMetadata_(options.excludeMacOSMetadata || options.forWindows) {
        for (const std::string &text : options.excludePatterns) {
            GlobPattern rule(text);
            if (!rule.isEmpty()) {
                rules_.push_back(std::move(rule));
            }
        }
    }

    void addInput(const Url &input) {
        const Url url = input.standardized();
        // The path is recorded before anything is read, so an input given twice yields one entry,
        // or one failure if it cannot be read.
        if (!seen_.insert(url.path()).second) {
            return;
        }
        Attributes attributes;
        if (reader_.attributes(url.path(), attributes)) {
            inventory_.failures.push_back({url.lastPathComponent(), ArchiveError::notFound(url.path())});
            return;
        }
        const std::string name = url.lastPathComponent();
        // Exclusion comes before the claim, so a left-out item does not use up a name that a later
        // input could keep.
        if (isExcluded(name, name)) {
            return;
        }
        // Inputs from different folders can share a name, so this register is used for every
        // archive, while those inside folders serve Windows archives alone.
        const std::string topName = topLevelNames_.claim(windowsSafe(name));
        if (topName != name) {
            inventory_.renamed.push_back({name, topName});
        }
        if (attributes.type == Attributes::Type::directory) {
            inventory_.entries.push_back(folderEntry(topName, url, attributes));
            walk(url, topName);
        } else {
            add(url, attributes, topName);
        }
    }

    CreateInventory take() { return std::move(inventory_); }

private:
    // Counts an excluded item under its reason; a top-level item meets the rules by its name alone.
    bool isExcluded(const std::string &name, const std::string &rulePath) {
        if (excludeMetadata_ && CreatePlanner::isMacOSMetadata(name)) {
            ++inventory_.excludedMetadataCount;
            return true;
        }
        for (const GlobPattern &rule : rules_) {
            if (rule.matches(rulePath)) {
                ++inventory_.excludedByRuleCount;
                return true;
            }
        }
        return false;
    }

    std::string windowsSafe(const std::string &name) const {
        return options_.forWindows ? WindowsNames::sanitize(name) : name;
    }

    // Adds the contents of one folder. It relies on the reader handing over a folder before the
    // items in it, because a child looks up the archive path of its parent. If "a:b" in "docs"
    // becomes "a_b", its file "c.txt" finds the key "a:b" and gets "docs/a_b/c.txt".
    void walk(const Url &directory, const std::string &archivePrefix) {
        // Archive paths of folders that differ from their plain path, so that contents follow a renamed folder.
        std::map<std::string, std::string> renamedFolders;
        // Windows-safe names can meet inside one folder ("a:b" and "a_b"), so each folder keeps its own register.
        std::map<std::string, NameRegister> namesByFolder;
        std::vector<EntryFailure> unreadable;

        reader_.walk(directory.path(), [&](const InventoryReader::WalkItem &item) {
            const std::string name = item.path.filename().native();
            if (item.contentsError) {
                unreadable.push_back({name, ErrorClassifier::classify(item.contentsError, item.path.native())});
                return InventoryReader::Visit::descend;
            }
            const bool isFolder = item.attributes && item.attributes->type == Attributes::Type::directory;
            const std::string plain = archivePrefix + "/" + item.relativePath;
            if (isExcluded(name, plain)) {
                // An excluded folder counts once, and its contents are neither visited nor
                // counted.
                return isFolder ? InventoryReader::Visit::skipDescendants : InventoryReader::Visit::descend;
            }
            const auto slash = item.relativePath.rfind('/');
            const std::string parent = slash == std::string::npos ? "" : item.relativePath.substr(0, slash);
            std::string parentPath = archivePrefix;
            // Just the direct parent needs a lookup: a folder below a renamed one also differs
            // from its plain path and is registered itself.
            if (const auto renamed = renamedFolders.find(parent); renamed != renamedFolders.end()) {
                parentPath = renamed->second;
            } else if (!parent.empty()) {
                parentPath += "/" + parent;
            }
            std::string leaf = windowsSafe(name);
            if (options_.forWindows) {
                leaf = namesByFolder[parentPath].claim(leaf);
            }
            const std::string archivePath = parentPath + "/" + leaf;
            // A rename is recorded where the item's own name changed; the contents of a renamed
            // folder get the new path without a record each.
            if (leaf != name) {
                inventory_.renamed.push_back({plain, archivePath});
            }
            const Url source = Url::fileUrl(item.path.native(), isFolder);
            if (isFolder) {
                if (archivePath != plain) {
                    renamedFolders.emplace(item.relativePath, archivePath);
                }
                inventory_.entries.push_back(folderEntry(archivePath, source, *item.attributes));
            } else {
                add(source, item.attributes, archivePath);
            }
            return InventoryReader::Visit::descend;
        });
        inventory_.failures.insert(inventory_.failures.end(), unreadable.begin(), unreadable.end());
    }

    static CreateEntry folderEntry(const std::string &archivePath, const Url &source, const Attributes &attributes) {
        return {archivePath, source, true, std::nullopt, 0, attributes.modifiedAt, attributes.mode};
    }

    // Items without attributes are treated as an unsupported type and skipped. Regular files alone
    // add to the byte totals, and precompressed bytes are counted in both, so they remain a part
    // of totalBytes.
    void add(const Url &source, const std::optional<Attributes> &attributes, const std::string &archivePath) {
        const auto type = attributes ? attributes->type : Attributes::Type::other;
        switch (type) {
        case Attributes::Type::symbolicLink:
            addLink(source, *attributes, archivePath);
            return;
        case Attributes::Type::regular:
            inventory_.entries.push_back(
                {archivePath, source, false, std::nullopt, attributes->size, attributes->modifiedAt, attributes->mode});
            inventory_.totalBytes += attributes->size;
            if (CreatePlanner::isPrecompressed(filename::extension(source.lastPathComponent()).value_or(""))) {
                inventory_.precompressedBytes += attributes->size;
            }
            return;
        default:
            inventory_.skipped.push_back({archivePath, EntrySkip::Reason::unsupportedEntryType});
        }
    }

    void addLink(const Url &source, const Attributes &attributes, const std::string &archivePath) {
        // Windows has no portable form of a symbolic link.
        if (options_.forWindows) {
            inventory_.skipped.push_back({archivePath, EntrySkip::Reason::unsupportedEntryType});
            return;
        }
        std::string target;
        // A link whose target cannot be read becomes a failure and gets no entry.
        if (reader_.linkTarget(source.path(), target)) {
            inventory_.failures.push_back({archivePath, ArchiveError::notFound(source.path())});
            return;
        }
        inventory_.entries.push_back({archivePath, source, false, target, 0, attributes.modifiedAt, 0777});
    }

    // Both references must outlive the builder, which inventory() ensures by keeping it local to
    // one call.
    const CreateOptions &options_;
    const InventoryReader &reader_;
    const bool excludeMetadata_;
    std::vector<GlobPattern> rules_;
    CreateInventory inventory_;
    std::set<std::string> seen_;
    NameRegister topLevelNames_;
};

} // namespace

// Input order matters: when two names meet at the top level, the earlier input keeps its own name.
CreateInventory CreateOperation::inventory(const std::vector<Url> &inputs, const CreateOptions &options,
                                           const InventoryReader &reader) {
    InventoryBuilder builder(options, reader);
    for (const Url &input : inputs) {
        builder.addInput(input);
    }
    return builder.take();
}

// Adds up regular files until a limit is met, so the totals may be partial: with a stop at 100
// bytes, files of 60 and 50 bytes end it at 110 and later files are not seen. Unlike inventory(),
// it applies no exclusions and does not merge repeated inputs. Inputs whose attributes cannot be
// read are passed over.
CreateOperation::WorkloadEstimate CreateOperation::estimateWorkload(const std::vector<Url> &inputs,
                                                                    std::int64_t stopAtBytes,
                                                                    std::int64_t stopAtEntries,
                                                                    const InventoryReader &reader) {
    WorkloadEstimate estimate;
    // Counts one item; true once the answer is known.
    const auto count = [&](const Attributes &attributes) {
        if (attributes.type == Attributes::Type::regular) {
            estimate.totalBytes += attributes.size;
            estimate.largestBytes = std::max(estimate.largestBytes, attributes.size);
            ++estimate.entryCount;
        }
        return estimate.totalBytes >= stopAtBytes || estimate.entryCount >= stopAtEntries;
    };
    for (const Url &input : inputs) {
        Attributes attributes;
        if (reader.attributes(input.path(), attributes)) {
            continue;
        }
        if (count(attributes)) {
            return estimate;
        }
        if (attributes.type != Attributes::Type::directory) {
            continue;
        }
        bool reached = false;
        reader.walk(input.path(), [&](const InventoryReader::WalkItem &item) {
            if (item.attributes && count(*item.attributes)) {
                // Visit::stop ends this one walk; the flag carries the decision to the loop over
                // the inputs.
                reached = true;
                return InventoryReader::Visit::stop;
            }
            return InventoryReader::Visit::descend;
        });
        if (reached) {
            return estimate;
        }
    }
    return estimate;
}

} // namespace kestro
