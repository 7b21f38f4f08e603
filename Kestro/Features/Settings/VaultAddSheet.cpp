/*
 * Asks for a password and a note and hands them to the vault store. Save locks the sheet and
 * starts a coroutine that awaits the store's answer; finishSaving then unlocks the sheet and
 * either closes it or shows the failure. The saving_ flag ties these steps together: it stops a
 * second save and holds off dismissal until the answer is in.
 */
#include "Features/Settings/VaultAddSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QPointer>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/Sheets/SheetStyle.h"

namespace kestro {

VaultAddSheet::VaultAddSheet(PasswordVaultStore &vault, QWidget *parent) : QDialog(parent), vault_(vault) {
    setObjectName(QStringLiteral("settings.vault.add.sheet"));
    setWindowTitle(localized("settings.vault.add.title"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *title = new QLabel(localized("settings.vault.add.title"));
    title->setFont(KestroTypography::sheetTitle());
    column->addWidget(title);

    auto *form = new QFormLayout;
    form->setSpacing(6);
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("settings.vault.add.password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(localized("settings.vault.add.password"), password_);
    note_ = new QLineEdit;
    note_->setObjectName(QStringLiteral("settings.vault.add.note"));
    form->addRow(localized("settings.vault.add.note"), note_);
    column->addLayout(form);
    failure_ = new QLabel;
    failure_->setObjectName(QStringLiteral("settings.vault.add.failure"));
    SheetStyle::makeDanger(failure_);
    failure_->hide();
    column->addWidget(failure_);
    waiting_ = new QLabel(localized("settings.vault.add.saving"));
    waiting_->setObjectName(QStringLiteral("settings.vault.add.saving"));
    waiting_->setWordWrap(true);
    waiting_->hide();
    column->addWidget(waiting_);

    buttons_ = new QDialogButtonBox;
    auto *buttons = buttons_;
    // Only Save may take Return, even while it is disabled and the dialog looks for another default button.
    buttons->addButton(localized("common.cancel"), QDialogButtonBox::RejectRole)->setAutoDefault(false);
    save_ = buttons->addButton(localized("settings.vault.add.save"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("settings.vault.add.save"));
    save_->setDefault(true);
    save_->setEnabled(false);
    column->addWidget(buttons);

    // Any character counts, a space too.
    connect(password_, &QLineEdit::textChanged, this, [this](const QString &text) {
        save_->setEnabled(!text.isEmpty());
        save_->setDefault(true);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &VaultAddSheet::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished follows both accept and reject, so a closed sheet no longer holds the password,
    // even if the object itself lives on.
    connect(this, &QDialog::finished, this, &VaultAddSheet::clearFields);
}

void VaultAddSheet::save() {
    if (password_->text().isEmpty() || saving_) {
        return;
    }
    setSaving(true);
    // The texts are copied here because the fields may change or disappear before the coroutine
    // uses them. The sheet and the vault are held by guarded pointers, which become null if their
    // object is destroyed.
    spawnOnMain([sheet = QPointer<VaultAddSheet>(this), vault = QPointer<PasswordVaultStore>(&vault_),
                 password = password_->text().toStdString(), note = note_->text().toStdString()]() -> QCoro::Task<> {
        if (!vault) {
            co_return;
        }
        // Taken exactly as typed.
        auto saving = vault->addInBackground(password, note);
        const PasswordVaultStore::Saved saved = co_await saving;
        // The save runs to its end even if the sheet is gone; there is just nobody left to tell.
        if (sheet) {
            sheet->finishSaving(saved);
        }
    });
}

void VaultAddSheet::finishSaving(const PasswordVaultStore::Saved &saved) {
    // Comes first because setSaving hides the failure label; called later, it would hide the
    // message set below.
    setSaving(false);
    // A keyring that keeps nothing leaves the sheet open, saying so, with the password still there to try again or
    // to copy elsewhere.
    if (saved.failure) {
        failure_->setText(QString::fromStdString(PasswordVaultStore::saveFailureText(*saved.failure)));
        failure_->show();
        return;
    }
    accept();
}

// The keyring may be waiting for the user to unlock it: the sheet says so and takes nothing more meanwhile.
void VaultAddSheet::setSaving(bool saving) {
    saving_ = saving;
    failure_->hide();
    waiting_->setVisible(saving);
    password_->setReadOnly(saving);
    note_->setReadOnly(saving);
    // Disabling the whole box leaves the Save button's own state alone, so when the box is enabled
    // again Save is available just when the password field has text.
    buttons_->setEnabled(!saving);
}

void VaultAddSheet::reject() {
    // Escape and the window's close button arrive here without passing through the disabled button
    // box, so the wait has to be checked here as well.
    if (!saving_) {
        QDialog::reject();
    }
}

void VaultAddSheet::clearFields() {
    // Clearing emits textChanged, which also disables Save again.
    password_->clear();
    note_->clear();
    failure_->hide();
}

} // namespace kestro
