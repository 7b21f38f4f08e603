#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestro {

class PasswordVaultStore;

// The window-modal sheet that adds a password with a note to the vault.
class VaultAddSheet : public QDialog {
    Q_OBJECT

public:
    VaultAddSheet(PasswordVaultStore &vault, QWidget *parent);

private:
    void save();
    void clearFields();

    PasswordVaultStore &vault_;
    QLineEdit *password_;
    QLineEdit *note_;
    // Why the last Save kept nothing; hidden until one failed.
    QLabel *failure_;
    QPushButton *save_;
};

} // namespace kestro
