#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Features/Extract/FolderChooser.h"
#include "Features/Extract/SheetWidget.h"
#include "Features/Volumes/SplitSheetModel.h"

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

    SplitSheetView(SplitSheetModel &model, Finish finish, FolderChooser folderChooser = systemFolderChooser(),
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
