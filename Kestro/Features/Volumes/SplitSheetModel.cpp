/*
 * Keeps the split sheet's choices and works out the volume size, the estimate and the plan from
 * them on demand. The size in effect is the preset when one is set, and otherwise whatever the
 * typed text parses to; the estimate, the submit check and the plan all start from it. Setters
 * signal only on a real change, so a listener is not woken for a value that stays the same.
 */
#include "Features/Volumes/SplitSheetModel.h"

#include <algorithm>
#include <utility>

#include "KestroCore/L10n.h"
#include "KestroCore/VolumeSize.h"

namespace kestro {

SplitSheetModel::SplitSheetModel(Url source, std::int64_t sourceSize, std::optional<std::int64_t> initialVolumeBytes,
                                 QObject *parent)
    : QObject(parent), source_(std::move(source)), sourceSize_(std::max<std::int64_t>(sourceSize, 0)) {
    // Either preset_ or customText_ is set here, not both; with preset_ left empty, volumeBytes
    // reads the text.
    const std::int64_t size = initialVolumeBytes.value_or(VolumeSize::defaultVolumeBytes);
    if (std::ranges::find(VolumeSize::presets, size) != VolumeSize::presets.end()) {
        preset_ = size;
    } else {
        customText_ = VolumeSize::editableText(size);
    }
}

std::string SplitSheetModel::title() const {
    return L10n::format("split.title %@", {source_.lastPathComponent()});
}

void SplitSheetModel::setPreset(std::optional<std::int64_t> preset) {
    // The typed text is left alone, so it is there again when the preset is cleared.
    if (preset != preset_) {
        preset_ = preset;
        Q_EMIT presetChanged();
    }
}

void SplitSheetModel::setCustomText(std::string text) {
    if (text != customText_) {
        customText_ = std::move(text);
        Q_EMIT customTextChanged();
    }
}

void SplitSheetModel::setSaveTarget(SaveTarget target) {
    if (target != saveTarget_) {
        saveTarget_ = target;
        Q_EMIT saveTargetChanged();
    }
}

void SplitSheetModel::folderChosen(std::optional<Url> folder) {
    if (folder) {
        if (folder != customDirectory_) {
            customDirectory_ = std::move(folder);
            Q_EMIT customDirectoryChanged();
        }
    } else if (!customDirectory_) {
        // Reached only without a stored folder; a cancel after an earlier choice changes nothing.
        setSaveTarget(SaveTarget::beside);
    }
}

std::optional<std::int64_t> SplitSheetModel::volumeBytes() const {
    if (preset_) {
        return preset_;
    }
    return VolumeSize::parse(customText_);
}

std::optional<std::string> SplitSheetModel::estimateText() const {
    const auto size = volumeBytes();
    if (!size) {
        return std::nullopt;
    }
    const std::int64_t count = VolumeSize::partCount(sourceSize_, *size);
    const std::string name = source_.lastPathComponent();
    const std::string first = VolumeSize::partName(name, 1, count);
    // A single part has no range to show; with a count of 3 the text below names parts 1 and 3.
    if (count == 1) {
        return L10n::format("split.estimate.one %@", {first});
    }
    return L10n::format("split.estimate %lld %@ %@", {count, first, VolumeSize::partName(name, count, count)});
}

bool SplitSheetModel::canSubmit() const {
    return volumeBytes().has_value() && !needsFolder();
}

std::optional<SplitPlan> SplitSheetModel::makePlan() const {
    const auto size = volumeBytes();
    if (!size || !canSubmit()) {
        return std::nullopt;
    }
    // Beside is passed on as no folder, even if one was chosen earlier and is still stored.
    const std::optional<Url> folder = saveTarget_ == SaveTarget::custom ? customDirectory_ : std::nullopt;
    return SplitPlan(source_, *size, folder, OutputConflictPolicy::ask);
}

} // namespace kestro
