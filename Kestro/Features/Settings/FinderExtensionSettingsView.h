#pragma once

#include <array>
#include <vector>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"
#include "KestroCore/FinderAction.h"

class QCheckBox;

namespace kestro {

class StatusChip;

// The file-manager integration: its status, a preview of its menus, external volumes and the switchable actions.
// Every change is written to "finder.json" at once.
class FinderExtensionSettingsView : public SettingsForm {
    Q_OBJECT

public:
    static constexpr std::array advancedActions{
        FinderAction::encryptCompress, FinderAction::splitVolumes, FinderAction::advancedCompress,
        FinderAction::batchCompress,   FinderAction::batchExtract, FinderAction::splitFile,
        FinderAction::joinFiles,
    };
    static constexpr std::array archiveActions{
        FinderAction::openInKestro, FinderAction::extractHere, FinderAction::extractToFolder,
        FinderAction::extractFiles, FinderAction::testArchive, FinderAction::batchExtract,
    };
    static constexpr std::array fileActions{
        FinderAction::compressZip,     FinderAction::compress7z,   FinderAction::compressTo,
        FinderAction::encryptCompress, FinderAction::splitVolumes, FinderAction::advancedCompress,
        FinderAction::batchCompress,   FinderAction::splitFile,    FinderAction::joinFiles,
    };

    explicit FinderExtensionSettingsView(SettingsContext context, QWidget *parent = nullptr);

    // The preview line of an action: its menu title with the sample file name.
    static QString previewText(FinderAction action);

private:
    void refresh();

    SettingsContext context_;
    StatusChip *status_;
    QCheckBox *externalVolumes_;
    std::vector<QCheckBox *> advanced_;
};

} // namespace kestro
