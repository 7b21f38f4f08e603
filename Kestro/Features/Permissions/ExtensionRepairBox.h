/*
 * Declares a frame that shows the state of a PermissionCenter and starts repairs through it.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestro {

class OutcomeLine;
class PermissionCenter;

// The boxed repair prompt shared by the Permissions page and the onboarding window.
class ExtensionRepairBox : public QFrame {
    Q_OBJECT

public:
    explicit ExtensionRepairBox(PermissionCenter &permissions, QWidget *parent = nullptr);

    QString message() const;
    QPushButton *repairButton() const { return repairButton_; }
    OutcomeLine *outcomeLine() const { return outcome_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Static with a guarded pointer, so that no step depends on this after a wait.
    static QCoro::Task<> askAndRepair(QPointer<ExtensionRepairBox> box);
    void setAsking(bool isAsking);
    void sync();

    // Held by reference and not owned; it must outlive the box.
    PermissionCenter &permissions_;
    QLabel *message_;
    QPushButton *repairButton_;
    QProgressBar *progress_;
    OutcomeLine *outcome_;
    // True while the restart question is open; sync then keeps the button disabled.
    bool isAsking_ = false;
};

} // namespace kestro
