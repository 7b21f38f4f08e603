#pragma once

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace kestro {

// What opening an archive does, the appearance, granted folders (only with granted-folder access), the update
// switches and the quit button.
class GeneralSettingsView : public SettingsForm {
    Q_OBJECT

public:
    explicit GeneralSettingsView(SettingsContext context, QWidget *parent = nullptr);

private:
    void refresh();
    void rebuildFolders();

    SettingsContext context_;
    // The values shown last, so that the update service hears only of real changes made while the page is shown.
    bool automaticChecks_;
    bool automaticInstall_;
    QComboBox *doubleClick_;
    QComboBox *appearance_;
    QCheckBox *automaticUpdates_;
    QCheckBox *automaticInstallSwitch_;
    QVBoxLayout *folderRows_ = nullptr;
};

} // namespace kestro
