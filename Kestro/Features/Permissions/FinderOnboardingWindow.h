#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestro {

class ExtensionRepairBox;
class FinderExtensionStatus;
class PermissionCenter;

// The window that explains how to turn on the file-manager integration, watches for it to become active and
// offers the repair once the user has asked how. Closing only hides it; every way of closing calls `onClose`.
class FinderOnboardingWindow : public QWidget {
    Q_OBJECT

public:
    FinderOnboardingWindow(FinderExtensionStatus &status, PermissionCenter &permissions, std::function<void()> onClose,
                           QWidget *parent = nullptr);

    bool isRequested() const { return requested_; }
    bool isShowingGranted() const;
    bool isShowingRepair() const;
    bool isShowingCommand() const;
    QPushButton *primaryButton() const { return primary_; }
    QPushButton *laterButton() const { return later_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void sync();
    void pressPrimary();

    FinderExtensionStatus &status_;
    PermissionCenter &permissions_;
    std::function<void()> onClose_;
    bool requested_ = false;
    QLabel *image_;
    QLabel *title_;
    QLabel *message_;
    QWidget *steps_;
    QWidget *command_;
    ExtensionRepairBox *repairBox_;
    QPushButton *later_;
    QPushButton *primary_;
};

} // namespace kestro
