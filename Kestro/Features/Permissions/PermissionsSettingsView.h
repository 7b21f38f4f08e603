#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestro {

class ExtensionRepairBox;
class FinderExtensionStatus;
class PermissionCenter;
class StatusChip;

// The Permissions page: whether the file-manager integration is active and sound, with its repair, and whether
// desktop notifications can be shown. Refreshes both models each time it is shown.
class PermissionsSettingsView : public QWidget {
    Q_OBJECT

public:
    PermissionsSettingsView(FinderExtensionStatus &status, PermissionCenter &permissions, QWidget *parent = nullptr);

    StatusChip *statusChip() const { return chip_; }
    ExtensionRepairBox *repairBox() const { return repairBox_; }
    QString notificationText() const;
    QPushButton *notificationButton() const { return notificationButton_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();

    FinderExtensionStatus &status_;
    PermissionCenter &permissions_;
    StatusChip *chip_;
    ExtensionRepairBox *repairBox_;
    QLabel *notificationStatus_;
    QPushButton *notificationButton_;
};

} // namespace kestro
