#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Features/Extract/ExtractSheetModel.h"
#include "Shared/Sheets/ExtractSheetChoice.h"
#include "Shared/Sheets/FolderChooser.h"
#include "Shared/Sheets/OutsideRequest.h"
#include "Shared/Sheets/SheetWidget.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;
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
    // Spells out a request from outside: the archives with their folders and the folder they are extracted to;
    // Return then confirms only on the focused button, and the sheet starts on Cancel.
    void showRequestFromOutside(const OutsideRequest &request);
    void chooseFolder();
    // The extract button: confirms the Trash first when asked to move the archive there.
    void confirm();
    void deliver();

private:
    void refresh();
    QString requestFolderText() const;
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
    QVBoxLayout *layout_;
    std::optional<OutsideRequest> request_;
    QLabel *requestFolder_ = nullptr;
};

} // namespace kestro
