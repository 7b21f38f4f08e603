/*
 * Lists the vault's entries in a table where a password can be revealed or copied, a note edited
 * and an entry removed after confirmation. entriesChanged leads to refreshEntries, which updates
 * the cells in place when the ids are unchanged and rebuilds the rows otherwise; rowIds_ links a
 * table row to its entry. Password reads and removals run as coroutines between beginWaiting and
 * endWaiting, and showPassword draws a cell from the revealed and waiting state. These requests
 * carry entry ids, not row numbers, because rows may move before the answer arrives.
 */
#include "Features/Settings/VaultSettingsView.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Settings/RelativeDateText.h"
#include "Features/Settings/SecretClipboard.h"
#include "Features/Settings/VaultAddSheet.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

// Eight bullets, whatever the password's length.
const QString maskText = QString(8, QChar(0x2022));
// The dynamic property in which a note field keeps its row number for eventFilter. buildRows sets
// it anew whenever the rows change.
const char *rowProperty = "vaultRow";

// An entry with no last use shows an em dash. The relative text is worked out at the time of the
// call, so it stays as it is until the entries are next refreshed.
QString lastUsedText(const VaultEntry &entry) {
    return entry.lastUsedAt ? relativeDateText(*entry.lastUsedAt, now()) : QString(QChar(0x2014));
}

QWidget *emptyPlaceholder() {
    auto *placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("settings.vault.empty"));
    placeholder->setMinimumHeight(160);
    auto *column = new QVBoxLayout(placeholder);
    column->setSpacing(6);
    // This stretch and the one at the end share the spare height and keep the content vertically
    // centred.
    column->addStretch(1);
    auto *image = new QLabel;
    image->setPixmap(ThemeIcon::named("key").pixmap(32, 32));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    auto *title = new QLabel(localized("settings.vault.empty.title"));
    title->setFont(KestroTypography::sheetTitle());
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *description = new SecondaryLabel(localized("settings.vault.empty.description"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addStretch(1);
    return placeholder;
}

} // namespace

VaultSettingsView::VaultSettingsView(SettingsContext context, SecretClipboard &clipboard, QWidget *parent)
    : SettingsForm("settings.sidebar.vault", parent), context_(context), clipboard_(clipboard) {
    const auto passwords = addSection("settings.vault.section.passwords");
    placeholder_ = emptyPlaceholder();
    passwords.form->addRow(placeholder_);

    // Starts without rows; refreshEntries, called at the end of the constructor, fills it.
    table_ = new QTableWidget(0, 3);
    table_->setObjectName(QStringLiteral("settings.vault.table"));
    table_->setAccessibleName(localized("settings.vault.section.passwords"));
    table_->setHorizontalHeaderLabels({localized("settings.vault.column.password"),
                                       localized("settings.vault.column.note"),
                                       localized("settings.vault.column.lastUsed")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setMinimumHeight(200);
    table_->setColumnWidth(passwordColumn, 220);
    table_->setColumnWidth(noteColumn, 200);
    table_->horizontalHeader()->setMinimumSectionSize(100);
    table_->horizontalHeader()->setStretchLastSection(true);
    passwords.form->addRow(table_);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = table_->selectionModel()->selectedRows();
        // The bounds check matters during a rebuild: rowIds_ already describes the new list while
        // the table may still have the old, longer set of rows.
        if (!rows.isEmpty() && rows.first().row() < static_cast<int>(rowIds_.size())) {
            selection_ = rowIds_[static_cast<std::size_t>(rows.first().row())];
        } else {
            selection_.reset();
        }
        updateRemoveButton();
    });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *add = new QPushButton(ThemeIcon::named("plus"), localized("settings.vault.add"));
    add->setObjectName(QStringLiteral("settings.vault.add"));
    buttons->addWidget(add);
    remove_ = new QPushButton(ThemeIcon::named("minus"), localized("settings.vault.remove"));
    remove_->setObjectName(QStringLiteral("settings.vault.remove"));
    remove_->setEnabled(false);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    passwords.form->addRow(buttons);
    // open() returns at once and makes the sheet modal to this window. The sheet is a child of the
    // page and is destroyed with it at the latest.
    connect(add, &QPushButton::clicked, this, [this] { (new VaultAddSheet(context_.vault, this))->open(); });
    connect(remove_, &QPushButton::clicked, this, &VaultSettingsView::confirmRemoval);

    const auto autoTry = addSection("settings.vault.section.autoTry", "settings.vault.footer");
    autoTry_ = addSwitch(autoTry.form, "settings.vault.autoTry");
    // clicked follows the user's action alone. The setChecked call in the settingsChanged handler
    // does not emit it, so a change from the store is not written back.
    connect(autoTry_, &QCheckBox::clicked, this,
            [this](bool on) { editSettings(context_.settings, [on](AppSettings &s) { s.vaultAutoTry = on; }); });

    connect(&context_.vault, &PasswordVaultStore::entriesChanged, this, &VaultSettingsView::refreshEntries);
    connect(&context_.settings, &SettingsStore::settingsChanged, this,
            [this] { autoTry_->setChecked(context_.settings.settings().vaultAutoTry); });
    // The signals report later changes, so the present state has to be read once here.
    autoTry_->setChecked(context_.settings.settings().vaultAutoTry);
    refreshEntries();
}

// Returns -1 for an id that is not listed, which callers use to skip entries that have gone.
int VaultSettingsView::rowOf(const Uuid &id) const {
    const auto found = std::ranges::find(rowIds_, id);
    return found == rowIds_.end() ? -1 : static_cast<int>(found - rowIds_.begin());
}

void VaultSettingsView::refreshEntries() {
    const std::vector<VaultEntry> entries = context_.vault.ordered();
    placeholder_->setVisible(entries.empty());
    table_->setVisible(!entries.empty());
    // Forgets the revealed text of entries that are no longer in the vault, so their passwords do
    // not linger in this page.
    std::erase_if(revealed_, [&](const auto &shown) {
        return std::ranges::none_of(entries, [&](const VaultEntry &entry) { return entry.id.text() == shown.first; });
    });

    std::vector<Uuid> ids;
    for (const VaultEntry &entry : entries) {
        ids.push_back(entry.id);
    }
    // The same rows in the same order are updated in place, so that a note being typed keeps its cursor.
    if (ids == rowIds_) {
        updateRows(entries);
    } else {
        // Must be replaced before buildRows runs, because showPassword looks up the id of the row
        // it draws in rowIds_.
        rowIds_ = std::move(ids);
        buildRows(entries);
    }
}

void VaultSettingsView::buildRows(const std::vector<VaultEntry> &entries) {
    // Copied first: removing the rows clears the table's selection, and the selection handler then
    // resets selection_.
    const std::optional<Uuid> selected = selection_;
    // Going through zero rows discards the old cells, whose buttons and note fields are bound to
    // the former ids.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const VaultEntry &entry = entries[static_cast<std::size_t>(row)];
        for (int column = 0; column < 3; ++column) {
            table_->setItem(row, column, new QTableWidgetItem);
        }

        auto *cell = new QWidget;
        auto *cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(6, 0, 2, 0);
        cellLayout->setSpacing(6);
        auto *text = PlainText::label({});
        text->setObjectName(QStringLiteral("password"));
        text->setFont(KestroTypography::mono());
        // Otherwise a label's accessible name is its text, which is the password while revealed.
        text->setAccessibleName(localized("settings.vault.column.password"));
        cellLayout->addWidget(text, 1);
        auto *waiting = new SecondaryLabel(localized("settings.vault.waiting"));
        waiting->setObjectName(QStringLiteral("waiting"));
        cellLayout->addWidget(waiting, 1);
        auto *reveal = new QToolButton;
        reveal->setObjectName(QStringLiteral("reveal"));
        reveal->setAutoRaise(true);
        reveal->setToolTip(localized("settings.vault.reveal"));
        reveal->setAccessibleName(localized("settings.vault.reveal"));
        cellLayout->addWidget(reveal);
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("copy"));
        copy->setAutoRaise(true);
        copy->setIcon(ThemeIcon::named("doc.on.doc"));
        copy->setToolTip(localized("settings.vault.copy"));
        copy->setAccessibleName(localized("settings.vault.copy"));
        cellLayout->addWidget(copy);
        table_->setCellWidget(row, passwordColumn, cell);
        // The id is captured by value because entry refers to a list that is gone once
        // refreshEntries returns.
        connect(reveal, &QToolButton::clicked, this, [this, id = entry.id] { toggleReveal(id); });
        connect(copy, &QToolButton::clicked, this, [this, id = entry.id] { copyPassword(id); });

        auto *note = new QLineEdit(QString::fromStdString(entry.note));
        note->setFrame(false);
        note->setPlaceholderText(localized("settings.vault.note.placeholder"));
        note->setAccessibleName(localized("settings.vault.column.note"));
        note->setProperty(rowProperty, row);
        // Lets eventFilter see when this field gains the focus.
        note->installEventFilter(this);
        table_->setCellWidget(row, noteColumn, note);
        // Saved while typed.
        connect(note, &QLineEdit::textEdited, this,
                [this, id = entry.id](const QString &value) { context_.vault.update(id, value.toStdString()); });

        // A plain label again, which updateRows finds by its column and casts to QLabel to renew
        // the text.
        auto *lastUsed = new SecondaryLabel(lastUsedText(entry));
        lastUsed->setContentsMargins(6, 0, 6, 0);
        table_->setCellWidget(row, lastUsedColumn, lastUsed);
        // Completes the cell, whose password text and reveal icon are still unset. It also carries
        // the revealed or waiting state over from before the rebuild.
        showPassword(row);
    }
    table_->resizeRowsToContents();
    if (selected) {
        const int row = rowOf(*selected);
        if (row >= 0) {
            table_->selectRow(row);
        }
        // An id that vanished stays selected: the remove button then finds nothing to remove.
        selection_ = selected;
        updateRemoveButton();
    }
}

void VaultSettingsView::updateRows(const std::vector<VaultEntry> &entries) {
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const VaultEntry &entry = entries[static_cast<std::size_t>(row)];
        // Relies on entries and table rows having the same order, which refreshEntries has checked
        // by comparing the ids.
        auto *note = qobject_cast<QLineEdit *>(table_->cellWidget(row, noteColumn));
        const QString noteText = QString::fromStdString(entry.note);
        // setText would move the cursor to the end. When the user types "ab", the vault reports
        // "ab" back, the texts match and the field is left alone. A differing text is set without
        // emitting textEdited, so it is not saved again.
        if (note != nullptr && note->text() != noteText) {
            note->setText(noteText);
        }
        if (auto *lastUsed = qobject_cast<QLabel *>(table_->cellWidget(row, lastUsedColumn))) {
            lastUsed->setText(lastUsedText(entry));
        }
    }
}

// Draws the cell wholly from revealed_ and waiting_, so callers change those first and then call
// this. The row must already have its cell widget and its place in rowIds_. While waiting, the
// label takes the password's place and both buttons are disabled.
void VaultSettingsView::showPassword(int row) {
    QWidget *cell = table_->cellWidget(row, passwordColumn);
    const Uuid &id = rowIds_[static_cast<std::size_t>(row)];
    const auto shown = revealed_.find(id.text());
    const bool isRevealed = shown != revealed_.end();
    const bool waiting = isWaiting(id);
    auto *text = cell->findChild<QLabel *>(QStringLiteral("password"));
    text->setText(isRevealed ? shown->second : maskText);
    text->setVisible(!waiting);
    cell->findChild<QLabel *>(QStringLiteral("waiting"))->setVisible(waiting);
    auto *reveal = cell->findChild<QToolButton *>(QStringLiteral("reveal"));
    reveal->setIcon(ThemeIcon::named(isRevealed ? "eye.slash" : "eye"));
    reveal->setEnabled(!waiting);
    cell->findChild<QToolButton *>(QStringLiteral("copy"))->setEnabled(!waiting);
}

void VaultSettingsView::showPassword(const Uuid &id) {
    if (const int row = rowOf(id); row >= 0) {
        showPassword(row);
    }
}

void VaultSettingsView::toggleReveal(const Uuid &id) {
    // erase returns 1 if the password was shown, so masking is finished here without asking the
    // vault.
    if (revealed_.erase(id.text()) > 0) {
        showPassword(id);
        return;
    }
    // Remembers how often the page had been masked when the read began. If that was 3 and the page
    // is hidden meanwhile, timesMasked_ becomes 4 and the late answer is dropped.
    readPassword(id, [this, id, masked = timesMasked_](const std::optional<std::string> &password) {
        // Masked again while the keyring answered (the window closed), or no longer listed: nothing is shown.
        if (masked != timesMasked_ || rowOf(id) < 0) {
            return;
        }
        // A secret missing from the credential store shows as empty text.
        revealed_[id.text()] = QString::fromStdString(password.value_or(std::string()));
        showPassword(id);
    });
}

void VaultSettingsView::hideEvent(QHideEvent *event) {
    SettingsForm::hideEvent(event);
    // Both steps are needed: clearing removes the passwords on display, and the counter keeps a
    // read still under way from revealing one afterwards.
    revealed_.clear();
    ++timesMasked_;
    for (int row = 0; row < static_cast<int>(rowIds_.size()); ++row) {
        showPassword(row);
    }
}

void VaultSettingsView::copyPassword(const Uuid &id) {
    readPassword(id, [this](const std::optional<std::string> &password) {
        // Without a password the clipboard keeps what it has, whereas toggleReveal shows empty
        // text in that case.
        if (password) {
            clipboard_.copy(QString::fromStdString(*password));
        }
    });
}

void VaultSettingsView::readPassword(const Uuid &id, std::function<void(std::optional<std::string>)> use) {
    // One read per entry at a time. beginWaiting marks the entry before the coroutine is started,
    // so a second click finds it waiting and is ignored.
    if (isWaiting(id)) {
        return;
    }
    beginWaiting(id);
    spawnOnMain([page = QPointer<VaultSettingsView>(this), id, use = std::move(use)]() -> QCoro::Task<> {
        if (!page) {
            co_return;
        }
        auto reading = page->context_.vault.password(id);
        auto password = co_await reading;
        // The callbacks passed as use hold a bare pointer to the page, so they may run only while
        // it still exists.
        if (page) {
            page->endWaiting(id);
            use(std::move(password));
        }
    });
}

bool VaultSettingsView::isWaiting(const Uuid &id) const {
    return waiting_.contains(id.text());
}

void VaultSettingsView::beginWaiting(const Uuid &id) {
    // A count rather than a flag: with two requests under way for one id, the first answer takes
    // it from 2 to 1 and the cell goes on waiting until the second takes it to 0.
    ++waiting_[id.text()];
    showPassword(id);
    updateRemoveButton();
}

void VaultSettingsView::endWaiting(const Uuid &id) {
    const auto found = waiting_.find(id.text());
    // The entry is erased at zero because isWaiting tests for its presence, not its value. An id
    // that was not waiting is passed over.
    if (found != waiting_.end() && --found->second == 0) {
        waiting_.erase(found);
    }
    showPassword(id);
    updateRemoveButton();
}

void VaultSettingsView::updateRemoveButton() {
    // Depends on the selection and on the waiting state, so it is called after a change to either.
    remove_->setEnabled(selection_ && !isWaiting(*selection_));
}

bool VaultSettingsView::eventFilter(QObject *watched, QEvent *event) {
    // Typing in a note selects its row, as a click elsewhere in the row does.
    if (event->type() == QEvent::FocusIn) {
        // A widget without the property yields an invalid value and selects nothing.
        const QVariant row = watched->property(rowProperty);
        if (row.isValid()) {
            table_->selectRow(row.toInt());
        }
    }
    return SettingsForm::eventFilter(watched, event);
}

void VaultSettingsView::confirmRemoval() {
    if (!selection_) {
        return;
    }
    const auto &entries = context_.vault.entries();
    // Looked up again because the selected id may have left the vault, in which case there is
    // nothing to confirm.
    const auto found = std::ranges::find(entries, *selection_, &VaultEntry::id);
    if (found == entries.end()) {
        return;
    }
    auto *confirm = new QMessageBox(QMessageBox::Warning, MessageBoxAlertPresenter::windowTitle(),
                                    localized("settings.vault.remove.confirm"), QMessageBox::NoButton, this);
    confirm->setObjectName(QStringLiteral("settings.vault.remove.confirm"));
    // open() does not block, so the box has to delete itself once it is closed.
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setWindowModality(Qt::WindowModal);
    QPushButton *remove = confirm->addButton(localized("settings.vault.remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("settings.vault.remove"));
    QPushButton *cancel = confirm->addButton(localized("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("common.cancel"));
    // Cancel takes both Return and Escape, so removing needs a deliberate choice of the other
    // button.
    confirm->setDefaultButton(cancel);
    confirm->setEscapeButton(cancel);
    // Copies the id, since the iterator into the vault's list may no longer be valid when the user
    // answers.
    connect(confirm, &QMessageBox::buttonClicked, this, [this, remove, id = found->id](QAbstractButton *button) {
        if (button != remove) {
            return;
        }
        // Cleared before the removal starts, so that the rebuild following it has no selection to
        // restore.
        selection_.reset();
        table_->clearSelection();
        remove_->setEnabled(false);
        removeEntry(id);
    });
    confirm->open();
}

// The row stays, saying that it waits, until the keyring has deleted the secret and the vault forgets the entry.
void VaultSettingsView::removeEntry(const Uuid &id) {
    beginWaiting(id);
    // The vault is held separately from the page, so a confirmed removal still runs if the page is
    // replaced before the coroutine starts.
    spawnOnMain([page = QPointer<VaultSettingsView>(this), vault = QPointer<PasswordVaultStore>(&context_.vault),
                 id]() -> QCoro::Task<> {
        if (!vault) {
            co_return;
        }
        auto removing = vault->remove(id);
        co_await removing;
        if (page) {
            // If the entry has gone, its id has no row and only the count and the button are
            // updated. If it is still listed, its cell leaves the waiting state.
            page->endWaiting(id);
        }
    });
}

} // namespace kestro
