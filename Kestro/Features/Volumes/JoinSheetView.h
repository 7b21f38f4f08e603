#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Features/Volumes/JoinSheetModel.h"
#include "Shared/Sheets/FolderChooser.h"
#include "Shared/Sheets/SheetWidget.h"

class QFormLayout;
class QLabel;
class QLineEdit;

namespace kestro {

class SaveLocationRows;
class SheetButtons;

// The join sheet over its model: the parts found with their sizes (missing ones marked), the joined file's name and
// where it goes. Answers the plan, or nothing when cancelled.
class JoinSheetView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<JoinPlan>)>;

    JoinSheetView(JoinSheetModel &model, Finish finish, FolderChooser folderChooser = chooseFolderWithDialog,
                  QWidget *parent = nullptr);
    ~JoinSheetView() override;

private:
    void refresh();
    void chooseFolder();
    void answer(std::optional<JoinPlan> plan);

    JoinSheetModel &model_;
    Finish finish_;
    FolderChooser chooseFolder_;
    bool answered_ = false;
    QLabel *title_;
    QFormLayout *form_;
    QLineEdit *name_;
    QLabel *invalidName_;
    SaveLocationRows *location_;
    std::unique_ptr<SheetButtons> buttons_;
};

} // namespace kestro
