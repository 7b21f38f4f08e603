#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QCoro/QCoroTask>

#include "Features/Compress/CompressSheetModel.h"
#include "Features/Compress/CompressSheetSection.h"
#include "Shared/Sheets/FolderChooser.h"
#include "Shared/Sheets/OutsideRequest.h"
#include "Shared/Sheets/SheetWidget.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace kestro {

class CollapsibleGroup;
class SaveLocationRows;
class SheetButtons;
class VolumeSizePicker;

// The compress sheet over its model: name, format, level, save location, the two switches and hints, and the
// encryption, volume, solid-mode, exclusion and advanced sections. It holds no rules; it shows the model, edits it
// in place and answers `makeOptions()` or nothing.
class CompressSheetView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<CreateOptions>)>;

    CompressSheetView(CompressSheetModel &model, Finish finish, FolderChooser folderChooser = chooseFolderWithDialog,
                      QWidget *parent = nullptr);
    ~CompressSheetView() override;

    // Spells out a request from outside: the items with their folders and the folder the archive goes to; Return
    // then confirms only on the focused button, and the sheet starts on Cancel.
    void showRequestFromOutside(const OutsideRequest &request);

    bool isExpanded(CompressSheetSection section) const { return expanded_.contains(section); }
    void setExpanded(CompressSheetSection section, bool expanded);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildMainForm();
    QWidget *buildEncryption();
    QWidget *buildVolumes();
    QWidget *buildSolid();
    QWidget *buildRules();
    QWidget *buildAdvanced();
    void addSection(std::string_view titleKey, CompressSheetSection key, QWidget *content);
    void refresh();
    void refreshRules();
    void chooseFolder();
    void answer(std::optional<CreateOptions> options);

    CompressSheetModel &model_;
    Finish finish_;
    FolderChooser chooseFolder_;
    bool answered_ = false;
    bool shown_ = false;
    bool refreshing_ = false;
    std::set<CompressSheetSection> expanded_;
    std::vector<std::pair<CompressSheetSection, CollapsibleGroup *>> sections_;
    QVBoxLayout *layout_;
    QFormLayout *mainForm_;
    QFormLayout *encryptionForm_;
    QFormLayout *advancedForm_;
    QLineEdit *fileName_;
    QLabel *fileNameInvalid_;
    QButtonGroup *format_;
    QComboBox *level_;
    SaveLocationRows *location_;
    QCheckBox *excludeHidden_;
    QCheckBox *rulesExcludeHidden_;
    QCheckBox *forWindows_;
    QWidget *precompressedHint_;
    QWidget *singleStreamHint_;
    QComboBox *encryption_;
    QLineEdit *password_;
    QLineEdit *confirm_;
    QLabel *mismatch_;
    QCheckBox *showPassword_;
    QCheckBox *encryptFileNames_;
    QLabel *zipCryptoWarning_;
    VolumeSizePicker *volumes_;
    QFormLayout *volumeForm_;
    QLabel *volumeInvalid_;
    CollapsibleGroup *solidSection_ = nullptr;
    QButtonGroup *solid_;
    QCheckBox *developerFiles_;
    QVBoxLayout *ruleLines_;
    std::vector<QLineEdit *> ruleFields_;
    QComboBox *algorithm_;
    QComboBox *dictionary_;
    QComboBox *wordSize_;
    QComboBox *solidBlock_;
    QComboBox *threads_;
    QSpinBox *explicitLevel_;
    QCheckBox *verify_;
    std::unique_ptr<SheetButtons> buttons_;
    // The destination's full path while the sheet shows a request from outside.
    QLabel *requestFolder_ = nullptr;
    std::optional<QCoro::Task<>> measuring_;
};

} // namespace kestro
