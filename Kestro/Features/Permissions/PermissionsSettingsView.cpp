/*
 * Lays out the permissions page and keeps it in step with the extension status and the permission
 * center, both held by reference. The connected change signals lead to sync(), which reads the
 * current state afresh and ignores what a signal carried. Showing the page asks both models for
 * new readings, and changes come back through the same signals.
 */
#include "Features/Permissions/PermissionsSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Permissions/ExtensionRepairBox.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/PermissionCenter.h"
#include "Shared/Components/FormSection.h"
#include "Shared/DesignSystem/StatusChip.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

// Both models must outlive the page.
PermissionsSettingsView::PermissionsSettingsView(FinderExtensionStatus &status, PermissionCenter &permissions,
                                                 QWidget *parent)
    : QWidget(parent), status_(status), permissions_(permissions),
      chip_(new StatusChip(status.isEnabled(), "settings.finder.status.enabled", "settings.finder.status.disabled")),
      repairBox_(new ExtensionRepairBox(permissions)), notificationStatus_(new QLabel),
      notificationButton_(new QPushButton(localized("settings.permissions.notifications.openSettings"))) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(18);

    auto *extension =
        new FormSection("settings.permissions.section.extension", "settings.permissions.extension.footer");
    extension->addRow("settings.permissions.extension", chip_);
    extension->addRow("", repairBox_);
    layout->addWidget(extension);

    auto *notifications =
        new FormSection("settings.permissions.section.notifications", "settings.permissions.notifications.footer");
    auto *notificationRow = new QHBoxLayout;
    notificationRow->setSpacing(8);
    notificationStatus_->setForegroundRole(QPalette::PlaceholderText);
    notificationButton_->setAccessibleName(withoutMnemonic(notificationButton_->text()));
    // Decided once: the opener is fixed when the permission center is built, so sync() need not
    // look at it.
    notificationButton_->setVisible(permissions.canOpenNotificationSettings());
    notificationRow->addWidget(notificationStatus_);
    notificationRow->addWidget(notificationButton_);
    notificationRow->addStretch(1);
    notifications->addRow("settings.permissions.notifications", notificationRow);
    layout->addWidget(notifications);
    layout->addStretch(1);

    connect(notificationButton_, &QPushButton::clicked, this, [this] { permissions_.openNotificationSettings(); });
    connect(&status_, &FinderExtensionStatus::isEnabledChanged, this, &PermissionsSettingsView::sync);
    connect(&permissions_, &PermissionCenter::registrationsChanged, this, &PermissionsSettingsView::sync);
    connect(&permissions_, &PermissionCenter::repairOutcomeChanged, this, &PermissionsSettingsView::sync);
    connect(&permissions_, &PermissionCenter::notificationStatusChanged, this, &PermissionsSettingsView::sync);
    // Needed because the signals report only changes: without it the notification label would stay
    // empty until the first one.
    sync();
}

QString PermissionsSettingsView::notificationText() const {
    return notificationStatus_->text();
}

void PermissionsSettingsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // This page starts no polling of its own; it asks again each time it is shown.
    status_.refresh();
    // The guarded pointer lets the task skip the refresh if the permission center is gone when it
    // runs.
    spawnOnMain([center = QPointer<PermissionCenter>(&permissions_)]() -> QCoro::Task<> {
        if (center) {
            co_await center->refresh();
        }
    });
}

void PermissionsSettingsView::sync() {
    chip_->setOn(status_.isEnabled());
    // The outcome keeps the box up after a repair has removed the need, so the result stays
    // readable. Unlike in the onboarding window, no earlier request is needed.
    repairBox_->setVisible(permissions_.needsExtensionRepair() || permissions_.repairOutcome().has_value());
    const auto &notification = permissions_.notificationStatus();
    // No value means the first reading has not come back yet, which is shown as checking and not
    // as denied.
    notificationStatus_->setText(localized(!notification ? "settings.permissions.notifications.checking"
                                           : *notification == NotificationStatus::authorized
                                               ? "settings.permissions.notifications.allowed"
                                               : "settings.permissions.notifications.denied"));
}

} // namespace kestro
