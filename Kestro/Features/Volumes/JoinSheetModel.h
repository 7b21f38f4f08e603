#pragma once

#include <optional>
#include <string>

#include <QObject>

#include "KestroEngine/JoinOperation.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The join sheet's state: the scanned set (nothing when no joinable set was recognised), the joined file's name and
// where it goes.
class JoinSheetModel : public QObject {
    Q_OBJECT

public:
    enum class SaveTarget { beside, custom };

    JoinSheetModel(Url firstPart, std::optional<JoinOperation::Scan> scan, QObject *parent = nullptr);

    const Url &firstPart() const { return firstPart_; }
    const std::optional<JoinOperation::Scan> &scan() const { return scan_; }
    bool hasSet() const { return scan_.has_value(); }
    std::string title() const;
    // Missing names beyond these are only counted.
    static constexpr std::size_t missingNamesShown = 3;

    // "split.join.missing %@" with the missing parts (the first few, and how many more), or nothing when none is
    // missing.
    std::optional<std::string> missingText() const;

    const std::string &outputName() const { return outputName_; }
    void setOutputName(std::string name);
    bool isOutputNameValid() const;
    SaveTarget saveTarget() const { return saveTarget_; }
    void setSaveTarget(SaveTarget target);
    const std::optional<Url> &customDirectory() const { return customDirectory_; }
    bool needsFolder() const { return saveTarget_ == SaveTarget::custom && !customDirectory_; }
    void folderChosen(std::optional<Url> folder);

    std::optional<Url> outputURL() const;
    // Joining onto one of the set's own parts would destroy the input: the job refuses it, the sheet does not offer it.
    bool outputIsOwnPart() const;
    bool canSubmit() const;
    std::optional<JoinPlan> makePlan() const;

Q_SIGNALS:
    void outputNameChanged();
    void saveTargetChanged();
    void customDirectoryChanged();

private:
    Url firstPart_;
    std::optional<JoinOperation::Scan> scan_;
    std::string outputName_;
    SaveTarget saveTarget_ = SaveTarget::beside;
    std::optional<Url> customDirectory_;
};

} // namespace kestro
