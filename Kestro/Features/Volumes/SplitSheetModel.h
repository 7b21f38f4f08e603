#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QObject>

#include "KestroEngine/SplitPlan.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The split sheet's state for one file: the volume size (a preset or typed text), where the parts go, and the live
// estimate of how many parts the split makes and what they are called.
class SplitSheetModel : public QObject {
    Q_OBJECT

public:
    enum class SaveTarget { beside, custom };

    // Without an initial volume size the default (1 GiB) is used; a size that is no preset opens as typed text.
    SplitSheetModel(Url source, std::int64_t sourceSize, std::optional<std::int64_t> initialVolumeBytes,
                    QObject *parent = nullptr);

    const Url &source() const { return source_; }
    std::int64_t sourceSize() const { return sourceSize_; }
    std::string title() const;

    std::optional<std::int64_t> preset() const { return preset_; }
    void setPreset(std::optional<std::int64_t> preset);
    const std::string &customText() const { return customText_; }
    void setCustomText(std::string text);
    SaveTarget saveTarget() const { return saveTarget_; }
    void setSaveTarget(SaveTarget target);
    const std::optional<Url> &customDirectory() const { return customDirectory_; }
    bool needsFolder() const { return saveTarget_ == SaveTarget::custom && !customDirectory_; }
    // A folder becomes the target; a cancel before any folder was chosen returns to beside the file.
    void folderChosen(std::optional<Url> folder);

    // The preset, else the typed size when it parses.
    std::optional<std::int64_t> volumeBytes() const;
    // Nothing while no size is in effect.
    std::optional<std::string> estimateText() const;
    bool canSubmit() const;
    std::optional<SplitPlan> makePlan() const;

Q_SIGNALS:
    void presetChanged();
    void customTextChanged();
    void saveTargetChanged();
    void customDirectoryChanged();

private:
    Url source_;
    std::int64_t sourceSize_;
    std::optional<std::int64_t> preset_;
    std::string customText_;
    SaveTarget saveTarget_ = SaveTarget::beside;
    std::optional<Url> customDirectory_;
};

} // namespace kestro
