/*
 * Holds the state behind the extract sheet and turns it into an answer. The constructor copies the
 * settings in, the setters change them and signal only a real difference, and makeChoice packs the
 * result. Name and count together pick the wording and the Trash offer: a name alone is one whole
 * archive, a name with a count is entries inside it, and a count with an empty name is several
 * archives.
 */
#include "Features/Extract/ExtractSheetModel.h"

#include <utility>

#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/L10n.h"

namespace kestro {

ExtractSheetModel::ExtractSheetModel(std::string archiveName, std::optional<std::int64_t> selectionCount,
                                     const AppSettings &defaults, QObject *parent)
    : QObject(parent), archiveName_(std::move(archiveName)), selectionCount_(selectionCount),
      conflictPolicy_(defaults.conflictPolicy), flatten_(defaults.flattenSingleRoot), after_(defaults.extractAfter) {
    // Dropped when the sheet has no Trash box, or the confirmation would ask about a setting the
    // user can neither see nor untick.
    if (!offersTrash()) {
        after_.trashSource = false;
    }
    const auto &destination = defaults.extractDestination.value;
    // Any other destination leaves target_ at its initial namedFolder.
    if (std::holds_alternative<ExtractDestination::Here>(destination)) {
        target_ = Target::here;
    } else if (const auto *custom = std::get_if<ExtractDestination::Custom>(&destination)) {
        target_ = Target::custom;
        customURL_ = custom->folder;
    }
}

std::string ExtractSheetModel::title() const {
    // Tested before the plain count, since several archives have a count too: an empty name with 3
    // counts archives, "a.zip" with 3 counts entries.
    if (extractsSeveralArchives()) {
        return L10n::format("extract.title.archives %lld", {*selectionCount_});
    }
    if (selectionCount_) {
        return L10n::format("extract.title.selection %lld", {*selectionCount_});
    }
    return L10n::format("extract.title.archive %@", {archiveName_});
}

std::string ExtractSheetModel::trashQuestion() const {
    if (extractsSeveralArchives()) {
        return L10n::format("trash.confirm.titleArchives %lld", {*selectionCount_});
    }
    return L10n::format("trash.confirm.title %@", {archiveName_});
}

std::string ExtractSheetModel::trashExplanation() const {
    return L10n::string(extractsSeveralArchives() ? "trash.confirm.messageArchives" : "trash.confirm.message");
}

std::string ExtractSheetModel::namedFolderLabel() const {
    // Several archives have no one name: each gets a folder of its own.
    if (archiveName_.empty()) {
        return L10n::string("extract.destination.namedEach");
    }
    return L10n::format("extract.destination.named %@", {ExtractPlanner::archiveBaseName(archiveName_)});
}

void ExtractSheetModel::setTarget(Target target) {
    if (target != target_) {
        target_ = target;
        Q_EMIT targetChanged();
    }
}

void ExtractSheetModel::setConflictPolicy(ConflictPolicy policy) {
    if (policy != conflictPolicy_) {
        conflictPolicy_ = policy;
        Q_EMIT conflictPolicyChanged();
    }
}

void ExtractSheetModel::setFlatten(bool flatten) {
    // The view's refresh writes the value back into its check box, which calls this setter again;
    // the comparison ends that loop.
    if (flatten != flatten_) {
        flatten_ = flatten;
        Q_EMIT flattenChanged();
    }
}

void ExtractSheetModel::setAfter(const PostActions &after) {
    if (!(after == after_)) {
        after_ = after;
        Q_EMIT afterChanged();
    }
}

void ExtractSheetModel::folderChosen(std::optional<Url> folder) {
    if (folder) {
        if (folder != customURL_) {
            customURL_ = std::move(folder);
            Q_EMIT customURLChanged();
        }
        return;
    }
    // A cancel with a folder already chosen changes nothing. Without one, staying on the custom
    // target would leave the sheet unable to extract.
    if (!customURL_) {
        setTarget(Target::namedFolder);
    }
}

std::optional<ExtractSheetChoice> ExtractSheetModel::makeChoice() const {
    ExtractDestination destination = ExtractDestination::namedFolder();
    switch (target_) {
    case Target::namedFolder:
        break;
    case Target::here:
        destination = ExtractDestination::here();
        break;
    case Target::custom:
        // The one state without an answer, the same one needsFolder reports.
        if (!customURL_) {
            return std::nullopt;
        }
        destination = ExtractDestination::custom(*customURL_);
        break;
    }
    return ExtractSheetChoice{std::move(destination), conflictPolicy_, flatten_, after_};
}

} // namespace kestro
