/*
 * Builds the general settings page and keeps its controls in step with the settings store. A
 * choice in a picker is written to the store through editSettings, and the store's settingsChanged
 * signal runs refresh, which sets the controls and passes changed update values on to the
 * services. refresh touches all of these controls, so the constructor calls it last. The folder
 * list works apart from this: rebuildFolders fills it from the broker, and does so again after a
 * revocation.
 */
#include "Features/Settings/GeneralSettingsView.h"

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {
namespace {

// The position in this table is the picker's item index: addPicker fills the items in this order,
// the activated handler turns an index back into a value, and indexOf does the reverse. Index 1,
// for instance, stands for extractToNamedFolder.
constexpr std::array<std::pair<DoubleClickAction, std::string_view>, 3> doubleClickChoices{{
    {DoubleClickAction::browse, "settings.general.doubleClick.browse"},
    {DoubleClickAction::extractToNamedFolder, "settings.general.doubleClick.extract"},
    {DoubleClickAction::ask, "settings.general.doubleClick.ask"},
}};

constexpr std::array<std::pair<AppearanceMode, std::string_view>, 3> appearanceChoices{{
    {AppearanceMode::system, "settings.general.appearance.system"},
    {AppearanceMode::light, "settings.general.appearance.light"},
    {AppearanceMode::dark, "settings.general.appearance.dark"},
}};

template <class Value, std::size_t N>
QComboBox *addPicker(QFormLayout *form, std::string_view key,
                     const std::array<std::pair<Value, std::string_view>, N> &choices) {
    auto *picker = new QComboBox;
    picker->setObjectName(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    for (const auto &[value, choiceKey] : choices) {
        picker->addItem(localized(choiceKey));
    }
    form->addRow(localized(key), picker);
    return picker;
}

// A value missing from the table gives 0, so the picker shows its first choice; the stored value
// stays as it is, since showing it writes nothing. AppearanceMode::dark gives 2.
template <class Value, std::size_t N>
int indexOf(Value value, const std::array<std::pair<Value, std::string_view>, N> &choices) {
    for (std::size_t index = 0; index < N; ++index) {
        if (choices[index].first == value) {
            return static_cast<int>(index);
        }
    }
    return 0;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(SettingsContext context, QWidget *parent)
    : SettingsForm("settings.sidebar.general", parent), context_(context),
      automaticChecks_(context.settings.settings().automaticUpdateChecks),
      automaticInstall_(context.settings.settings().automaticUpdateInstall) {
    SettingsStore &store = context_.settings;

    const auto open = addSection("settings.general.section.open", "settings.general.doubleClick.footer");
    doubleClick_ = addPicker(open.form, "settings.general.doubleClick", doubleClickChoices);
    // activated is emitted only when the user picks an item, so the setCurrentIndex in refresh
    // does not come back here as an edit. The captured reference is to the store itself, not to
    // the local name, so it stays good after the constructor returns.
    connect(doubleClick_, &QComboBox::activated, this, [&store](int index) {
        editSettings(store, [index](AppSettings &s) { s.doubleClickAction = doubleClickChoices.at(index).first; });
    });

    const auto look = addSection("settings.general.section.appearance");
    appearance_ = addPicker(look.form, "settings.general.appearance", appearanceChoices);
    connect(appearance_, &QComboBox::activated, this, [&store](int index) {
        editSettings(store, [index](AppSettings &s) { s.appearance = appearanceChoices.at(index).first; });
    });

    // Outside a sandbox folderRows_ stays null. rebuildFolders needs it, and is called just here
    // and from the buttons it makes itself, so it does not run in that case.
    if (context_.fileAccess.isSandboxed()) {
        const auto folders = addSection("settings.general.folders.title", "settings.general.folders.footer");
        folderRows_ = new QVBoxLayout;
        folderRows_->setSpacing(6);
        folders.form->addRow(folderRows_);
        rebuildFolders();
    }

    const auto updates = addSection("settings.general.section.updates", "settings.general.updates.footer");
    automaticUpdates_ = addSwitch(updates.form, "settings.general.automaticUpdates");
    automaticInstallSwitch_ = addSwitch(updates.form, "settings.general.automaticInstall");
    // The system's package manager updates the program, so the switches show the stored values and change nothing;
    // each says why, as the section's footer does.
    for (QCheckBox *updateSwitch : {automaticUpdates_, automaticInstallSwitch_}) {
        updateSwitch->setEnabled(false);
        updateSwitch->setToolTip(localized("settings.general.updates.footer"));
    }

    const auto background = addSection("settings.general.section.background", "settings.general.quit.footer");
    auto *quit = new QPushButton(localized("settings.general.quit"));
    quit->setObjectName(QStringLiteral("settings.general.quit"));
    quit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    background.form->addRow(quit);
    connect(quit, &QPushButton::clicked, this, [this] { context_.services.quit(); });

    connect(&store, &SettingsStore::settingsChanged, this, &GeneralSettingsView::refresh);
    refresh();
}

void GeneralSettingsView::refresh() {
    const AppSettings &settings = context_.settings.settings();
    doubleClick_->setCurrentIndex(indexOf(settings.doubleClickAction, doubleClickChoices));
    appearance_->setCurrentIndex(indexOf(settings.appearance, appearanceChoices));
    automaticUpdates_->setChecked(settings.automaticUpdateChecks);
    automaticInstallSwitch_->setChecked(settings.automaticUpdateInstall);

    // Both members start from the store, so the refresh in the constructor reports nothing. If the
    // stored value then goes from true to false, the service is told false once, and later
    // refreshes caused by other settings find the two equal.
    if (settings.automaticUpdateChecks != automaticChecks_) {
        automaticChecks_ = settings.automaticUpdateChecks;
        context_.services.setAutomaticChecks(automaticChecks_);
    }
    if (settings.automaticUpdateInstall != automaticInstall_) {
        automaticInstall_ = settings.automaticUpdateInstall;
        context_.services.setAutomaticDownloads(automaticInstall_);
    }
}

void GeneralSettingsView::rebuildFolders() {
    // takeAt hands over the item, but an item does not own its widget, so both have to be deleted.
    // deleteLater is needed because this can run inside the clicked signal of a button in the
    // list, which must outlive its own handler.
    while (QLayoutItem *item = folderRows_->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        } else if (item->layout() != nullptr) {
            // A folder row is a nested layout. Its label and button belong to the widget around
            // it, not to the row, and would stay behind if just the layout were deleted.
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                if (inner->widget() != nullptr) {
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    FileAccessBroker &broker = context_.fileAccess;
    const std::vector<AuthorizedFolder> folders = broker.authorizedFolders();
    if (folders.empty()) {
        folderRows_->addWidget(new SecondaryLabel(localized("settings.general.folders.empty")));
        return;
    }
    for (const AuthorizedFolder &folder : folders) {
        auto *row = new QHBoxLayout;
        auto *path = PlainText::label(QString::fromStdString(folder.path));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(path, 1);
        auto *remove = new QPushButton(localized("settings.general.folders.remove"));
        remove->setFlat(true);
        row->addWidget(remove);
        // The id is copied, as the local folder list is gone by the time of a click.
        connect(remove, &QPushButton::clicked, this, [this, id = folder.id] {
            context_.fileAccess.revoke(id);
            rebuildFolders();
        });
        folderRows_->addLayout(row);
    }
    auto *removeAll = new QPushButton(localized("settings.general.folders.removeAll"));
    removeAll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(removeAll, &QPushButton::clicked, this, [this] {
        context_.fileAccess.revokeAll();
        rebuildFolders();
    });
    folderRows_->addWidget(removeAll);
}

} // namespace kestro
