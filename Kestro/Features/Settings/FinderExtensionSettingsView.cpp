/*
 * Builds the settings page for the file manager extension: its status, previews of the menu texts,
 * and switches that write to the configuration store. Data runs in a circle: a click changes the
 * store, the store's configChanged signal calls refresh(), and refresh() sets each switch from
 * what is stored. The widgets thus keep no settings of their own and also follow changes made
 * elsewhere.
 */
#include "Features/Settings/FinderExtensionSettingsView.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/StatusChip.h"

namespace kestro {

QString FinderExtensionSettingsView::previewText(FinderAction action) {
    // Puts a sample name into the action's translated text, so the preview reads like a real menu
    // entry.
    return QString::fromStdString(L10n::format(termKey(action), {L10n::string("settings.finder.preview.sampleName")}));
}

FinderExtensionSettingsView::FinderExtensionSettingsView(SettingsContext context, QWidget *parent)
    : SettingsForm("settings.sidebar.finder", parent), context_(context) {
    // The lambdas below keep references to these two objects, not to the local names, so they stay
    // valid after the constructor. Both objects must outlive the page; the connections themselves
    // end with it, since it is their context object.
    SettingsServices &services = context_.services;
    FinderConfigStore &config = context_.finderConfig;

    const auto status = addSection({}, "settings.finder.status.footer");
    auto *statusRow = new QWidget;
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    status_ = new StatusChip(services.isExtensionEnabled(), "settings.finder.status.enabled",
                             "settings.finder.status.disabled");
    status_->setObjectName(QStringLiteral("settings.finder.status"));
    statusLayout->addWidget(status_);
    auto *openSystem = new QPushButton(localized("settings.finder.openSystemSettings"));
    openSystem->setObjectName(QStringLiteral("settings.finder.openSystemSettings"));
    statusLayout->addWidget(openSystem);
    statusLayout->addStretch(1);
    status.form->addRow(localized("settings.finder.status"), statusRow);
    connect(openSystem, &QPushButton::clicked, this, [&services] { services.showExtensionManagement(); });

    // Copying both lists into vectors gives the two pairs one common type, which the braced list
    // needs.
    for (const auto &[headerKey, actions] :
         {std::pair{"settings.finder.preview.archives", std::vector(archiveActions.begin(), archiveActions.end())},
          std::pair{"settings.finder.preview.files", std::vector(fileActions.begin(), fileActions.end())}}) {
        const auto preview = addSection(headerKey);
        for (FinderAction action : actions) {
            preview.form->addRow(new SecondaryLabel(previewText(action)));
        }
    }

    const auto volumes = addSection("settings.finder.externalVolumes.title", "settings.finder.externalVolumes.footer");
    externalVolumes_ = addSwitch(volumes.form, "settings.finder.externalVolumes");
    externalVolumes_->setObjectName(QStringLiteral("settings.finder.externalVolumes.toggle"));
    // Uses clicked, which setChecked() does not emit, so refresh() can set the switch without
    // writing back to the store.
    connect(externalVolumes_, &QCheckBox::clicked, this, [&config](bool on) { config.setWatchesExternalVolumes(on); });

    const auto advanced = addSection("settings.finder.advanced.title", "settings.finder.advanced.footer");
    for (FinderAction action : advancedActions) {
        auto *toggle = new QCheckBox(QString::fromStdString(L10n::string(termKey(action))));
        toggle->setObjectName(QString::fromUtf8(rawValue(action).data()));
        advanced.form->addRow(toggle);
        // The meaning is reversed: a ticked box means the action is shown, so on = true stores
        // hidden = false.
        connect(toggle, &QCheckBox::clicked, this, [&config, action](bool on) { config.setHidden(action, !on); });
        // Kept in the order of advancedActions, because refresh() pairs boxes and actions by
        // index.
        advanced_.push_back(toggle);
    }

    const auto onboarding = addSection({});
    auto *showOnboarding = new QPushButton(localized("settings.finder.showOnboarding"));
    showOnboarding->setObjectName(QStringLiteral("settings.finder.showOnboarding"));
    showOnboarding->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    onboarding.form->addRow(showOnboarding);
    connect(showOnboarding, &QPushButton::clicked, this, [&services] { services.showFinderOnboarding(); });

    connect(&config, &FinderConfigStore::configChanged, this, &FinderExtensionSettingsView::refresh);
    connect(&services, &SettingsServices::extensionEnabledChanged, this, &FinderExtensionSettingsView::refresh);
    refresh();
    // Comes after the connections and the first refresh(), so a change signalled during this call
    // already reaches the page.
    services.refreshExtensionStatus();
}

// Fills the status and all switches from the current values. It needs every widget to exist, so
// the constructor calls it only after the last section is built.
void FinderExtensionSettingsView::refresh() {
    status_->setOn(context_.services.isExtensionEnabled());
    const FinderMenuConfig &config = context_.finderConfig.config();
    externalVolumes_->setChecked(config.watchesExternalVolumes);
    for (std::size_t index = 0; index < advancedActions.size(); ++index) {
        const std::string raw(rawValue(advancedActions[index]));
        // The store lists hidden actions by their raw names. If the list holds only the name of
        // the second advanced action, the search finds it there and unticks that box, while the
        // others reach the end of the list and are ticked.
        advanced_[index]->setChecked(std::ranges::find(config.hiddenActions, raw) == config.hiddenActions.end());
    }
}

} // namespace kestro
