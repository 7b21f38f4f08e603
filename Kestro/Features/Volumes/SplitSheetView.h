#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Features/Volumes/SplitSheetModel.h"
#include "Shared/Sheets/FolderChooser.h"
#include "Shared/Sheets/SheetWidget.h"

class QLabel;

namespace kestro {

class SaveLocationRows;
class SheetButtons;
class VolumeSizePicker;

// The split sheet over its model: the file's name and size, the part size with the live estimate, and where the
// parts go. Answers the plan, or nothing when cancelled.
class SplitSheetView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<SplitPlan>)>;

    SplitSheetView(SplitSheetModel &model, Finish finish, FolderChooser folderChooser = chooseFolderWithDialog,
                   QWidget *parent = nullptr);
    ~SplitSheetView() override;

private:
    void refresh();
    void chooseFolder();
    void answer(std::optional<SplitPlan> plan);

    SplitSheetModel &model_;
    Finish finish_;
    FolderChooser chooseFolder_;
    bool answered_ = false;
    VolumeSizePicker *picker_;
    QLabel *estimate_;
    SaveLocationRows *location_;
    std::unique_ptr<SheetButtons> buttons_;
};

} // namespace kestro
