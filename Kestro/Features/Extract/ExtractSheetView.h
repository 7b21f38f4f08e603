#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Features/Extract/ExtractSheetModel.h"
#include "Shared/Sheets/ExtractSheetChoice.h"
#include "Shared/Sheets/FolderChooser.h"
#include "Shared/Sheets/SheetWidget.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace kestro {

class ElidingLabel;
class SheetButtons;

// The options of one extraction: destination, existing files, flattening and what happens afterwards. Answers the
// choice, or nothing when cancelled; moving the archive to the Trash afterwards is confirmed first.
class ExtractSheetView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<ExtractSheetChoice>)>;

    ExtractSheetView(std::string archiveName, std::optional<std::int64_t> selectionCount, const AppSettings &defaults,
                     Finish finish, FolderChooser folderChooser = chooseFolderWithDialog, QWidget *parent = nullptr);
    ~ExtractSheetView() override;

    ExtractSheetModel &model() { return model_; }
    void chooseFolder();
    // The extract button: confirms the Trash first when asked to move the archive there.
    void confirm();
    void deliver();

private:
    void refresh();
    void answer(std::optional<ExtractSheetChoice> choice);

    ExtractSheetModel model_;
    Finish finish_;
    FolderChooser chooseFolder_;
    bool answered_ = false;
    QButtonGroup *targets_;
    QWidget *chosenRow_;
    QLabel *chosenLabel_;
    ElidingLabel *chosenPath_;
    QComboBox *conflict_;
    QCheckBox *flatten_;
    std::unique_ptr<SheetButtons> buttons_;
};

} // namespace kestro
