#pragma once

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"
#include "Shared/Sheets/FolderChooser.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;

namespace kestro {

class PostActionsSection;

// The defaults of extractions: destination, conflicts, flattening, the legacy code-page order and post-actions.
class ExtractSettingsView : public SettingsForm {
    Q_OBJECT

public:
    enum class DestinationChoice { namedFolder, here, custom };

    ExtractSettingsView(SettingsContext context, FolderChooser chooseFolder = chooseFolderWithDialog,
                        QWidget *parent = nullptr);

    // The fixed, untranslated name of a code page.
    static QString displayName(NameEncoding encoding);

private:
    void refresh();
    void chooseFolder();
    void storeListOrder();
    // Moves the current code page up (-1) or down (1) in the order.
    void moveEncoding(int step);

    SettingsContext context_;
    FolderChooser chooseFolder_;
    QComboBox *destination_;
    QFormLayout *destinationForm_;
    QLabel *customPath_;
    QComboBox *conflict_;
    QCheckBox *flatten_;
    QListWidget *encodings_;
    PostActionsSection *after_;
};

} // namespace kestro
