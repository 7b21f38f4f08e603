/*
 * Holds what the join sheet edits and derives the rest on demand. The setters store a value and
 * signal only on a real change, while the missing text, the output location and the validity
 * checks are computed afresh from the stored fields. The checks build on each other: an output
 * needs a folder, submitting needs a complete set, a valid name and an output that is none of the
 * parts, and a plan needs all of that.
 */
#include "Features/Volumes/JoinSheetModel.h"

#include <algorithm>
#include <utility>

#include "KestroCore/CreatePlanner.h"
#include "KestroCore/L10n.h"
#include "KestroCore/VolumeSize.h"

namespace kestro {

JoinSheetModel::JoinSheetModel(Url firstPart, std::optional<JoinOperation::Scan> scan, QObject *parent)
    : QObject(parent), firstPart_(std::move(firstPart)), scan_(std::move(scan)) {
    // A name that gives no joined name is kept whole, so photo.jpg is offered as photo.jpg.
    const std::string name = firstPart_.lastPathComponent();
    outputName_ = VolumeSize::joinedName(name).value_or(name);
}

std::string JoinSheetModel::title() const {
    return L10n::format("split.join.title %@", {outputName_});
}

std::optional<std::string> JoinSheetModel::missingText() const {
    if (!scan_ || scan_->volumeSet.missing.empty()) {
        return std::nullopt;
    }
    // One name over the limit is still written out, so the counted form begins at two: four
    // missing parts give four names, five give three names and a count of 2.
    const auto &missing = scan_->volumeSet.missing;
    // A stray part far beyond the others leaves thousands of gaps: a few names say enough.
    const std::size_t named = missing.size() > missingNamesShown + 1 ? missingNamesShown : missing.size();
    std::string names;
    for (std::size_t index = 0; index < named; ++index) {
        names += (names.empty() ? "" : ", ") + missing[index];
    }
    if (named == missing.size()) {
        return L10n::format("split.join.missing %@", {names});
    }
    return L10n::format("split.join.missing.more %@ %lld", {names, static_cast<std::int64_t>(missing.size() - named)});
}

void JoinSheetModel::setOutputName(std::string name) {
    if (name != outputName_) {
        outputName_ = std::move(name);
        Q_EMIT outputNameChanged();
    }
}

bool JoinSheetModel::isOutputNameValid() const {
    return CreatePlanner::isValidOutputFileName(outputName_);
}

void JoinSheetModel::setSaveTarget(SaveTarget target) {
    if (target != saveTarget_) {
        saveTarget_ = target;
        Q_EMIT saveTargetChanged();
    }
}

// A cancel leaves an earlier folder in place and falls back to beside only when there is none, so
// the custom target is not left without a folder.
void JoinSheetModel::folderChosen(std::optional<Url> folder) {
    if (folder) {
        if (folder != customDirectory_) {
            customDirectory_ = std::move(folder);
            Q_EMIT customDirectoryChanged();
        }
    } else if (!customDirectory_) {
        setSaveTarget(SaveTarget::beside);
    }
}

std::optional<Url> JoinSheetModel::outputURL() const {
    if (needsFolder()) {
        return std::nullopt;
    }
    // The check above ensures that a custom target has a folder here, so the dereference is valid.
    const Url folder = saveTarget_ == SaveTarget::custom ? *customDirectory_ : firstPart_.deletingLastPathComponent();
    return folder.appendingPathComponent(outputName_);
}

bool JoinSheetModel::outputIsOwnPart() const {
    const auto output = outputURL();
    if (!scan_ || !output) {
        return false;
    }
    const Url target = output->standardized();
    const Url folder = firstPart_.deletingLastPathComponent();
    return std::ranges::any_of(scan_->parts, [&](const JoinPart &part) {
        return folder.appendingPathComponent(part.name).standardized() == target;
    });
}

bool JoinSheetModel::canSubmit() const {
    return scan_ && scan_->isComplete() && isOutputNameValid() && !needsFolder() && !outputIsOwnPart();
}

std::optional<JoinPlan> JoinSheetModel::makePlan() const {
    if (!canSubmit()) {
        return std::nullopt;
    }
    return JoinPlan(firstPart_, outputURL(), OutputConflictPolicy::ask);
}

} // namespace kestro
