#pragma once

#include <QDialog>

#include "Services/Stores/PasswordVaultStore.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestro {

// The window-modal sheet that adds a password with a note to the vault. It saves off the main thread and shows that
// it waits meanwhile; it cannot be dismissed until the keyring has answered.
class VaultAddSheet : public QDialog {
    Q_OBJECT

public:
    VaultAddSheet(PasswordVaultStore &vault, QWidget *parent);

    void reject() override;

private:
    void save();
    void finishSaving(const PasswordVaultStore::Saved &saved);
    void setSaving(bool saving);
    void clearFields();

    PasswordVaultStore &vault_;
    QLineEdit *password_;
    QLineEdit *note_;
    // Why the last Save kept nothing; hidden until one failed.
    QLabel *failure_;
    // Shown while the keyring has not answered.
    QLabel *waiting_;
    QDialogButtonBox *buttons_;
    QPushButton *save_;
    bool saving_ = false;
};

} // namespace kestro
