/*
 * Tests the vault page with its add sheet, its removal question and the clipboard that forgets a
 * copied password. The fixture builds the page over the environment's vault or over one whose
 * credential store refuses or waits, and its helpers find a row's widgets by the entry's id.
 * Saving, revealing, copying and removing finish after the click has returned, so a test presses
 * first and then waits for the sheet or the row's waiting label to go away. With a waiting store,
 * the test decides when the answer comes by calling release(), and can look at the page in
 * between.
 */
#include <functional>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "Features/Settings/SecretClipboard.h"
#include "Features/Settings/VaultSettingsView.h"
#include "KestroTesting/RefusingCredentialStore.h"
#include "KestroTesting/WaitingCredentialStore.h"
#include "SettingsTestSupport.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using testing::child;
using testing::SettingsEnvironment;

// Eight bullets stand for a password of one character as well as for one of forty.
const QString mask(8, QChar(0x2022));

class VaultPageTest : public ::testing::Test {
protected:
    SettingsEnvironment e;
    // Short, so that a test can wait for the clipboard to be emptied without taking long.
    static constexpr std::chrono::milliseconds secretLifetime{50};
    SecretClipboard clipboard{secretLifetime};
    // Declared last and so destroyed first, before the clipboard and the environment it was built
    // on.
    std::unique_ptr<VaultSettingsView> page;

    // On a second call the new page is finished before the old one is destroyed, so for a moment
    // both follow the same vault. Pointers to widgets of the old page are dead afterwards.
    void build() { page = std::make_unique<VaultSettingsView>(e.context(), clipboard); }

    // Looks the row up at each call, because rows move when entries come and go. An entry that is
    // not listed has row -1 and so no widget; shown() and button() use the result directly and
    // need a listed entry.
    QWidget *cell(const Uuid &id, int column) const { return page->table()->cellWidget(page->rowOf(id), column); }
    QString shown(const Uuid &id) const {
        return cell(id, VaultSettingsView::passwordColumn)->findChild<QLabel *>("password")->text();
    }
    QToolButton *button(const Uuid &id, const char *name) const {
        return cell(id, VaultSettingsView::passwordColumn)->findChild<QToolButton *>(name);
    }
    void press(const Uuid &id, const char *name) const { button(id, name)->click(); }
    // Whether the entry is listed and its row says that it waits for the keyring.
    bool waits(const Uuid &id) const {
        // A removed entry has no cell to look into and counts as no longer waiting, which lets the
        // same wait end for a removal too.
        if (page->rowOf(id) < 0) {
            return false;
        }
        const auto *label = cell(id, VaultSettingsView::passwordColumn)->findChild<QLabel *>("waiting");
        // isHidden() looks at the label's own state. isVisible() would also be false whenever the
        // page is hidden, and one of the cases below hides the page while it waits.
        return label != nullptr && !label->isHidden();
    }
    // Presses the row's button and waits for the keyring's answer.
    void pressAndWait(const Uuid &id, const char *name) {
        // The row has to show that it waits by the time this returns; if the label came up later,
        // the wait below would end at once, before the keyring's answer.
        press(id, name);
        // ASSERT leaves only this helper, so after a time-out the calling test records the failure
        // and runs on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waits(id); }, 30000));
    }
    // The page over `vault`, its Add sheet open with "s3cret" typed and saved.
    QDialog *saveInAddSheet(PasswordVaultStore &vault) {
        page = std::make_unique<VaultSettingsView>(e.context(vault), clipboard);
        // A child of a page that is not shown can't be visible, and the callers check whether the
        // sheet is.
        page->show();
        child<QPushButton>(page.get(), "settings.vault.add")->click();
        auto *sheet = child<QDialog>(page.get(), "settings.vault.add.sheet");
        EXPECT_NE(sheet, nullptr);
        QTest::keyClicks(child<QLineEdit>(sheet, "settings.vault.add.password"), "s3cret");
        child<QPushButton>(sheet, "settings.vault.add.save")->click();
        // The saving may still be under way here, and the caller chooses what to wait for. The
        // sheet belongs to the page, so the pointer lasts no longer than `page`.
        return sheet;
    }
};

TEST_F(VaultPageTest, EmptyVaultShowsThePlaceholder) {
    build();
    // isVisibleTo() tells whether the widget would be seen if the page were shown, so the page can
    // stay hidden.
    EXPECT_TRUE(child<QWidget>(page.get(), "settings.vault.empty")->isVisibleTo(page.get()));
    EXPECT_FALSE(page->table()->isVisibleTo(page.get()));
    EXPECT_TRUE(child<QPushButton>(page.get(), "settings.vault.add")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page.get(), "settings.vault.remove")->isEnabled());
}

TEST_F(VaultPageTest, AddSheetSavesExactlyWhatWasTyped) {
    build();
    page->show();
    child<QPushButton>(page.get(), "settings.vault.add")->click();
    auto *sheet = child<QDialog>(page.get(), "settings.vault.add.sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto *save = child<QPushButton>(sheet, "settings.vault.add.save");
    EXPECT_FALSE(save->isEnabled());
    auto *password = child<QLineEdit>(sheet, "settings.vault.add.password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // One blank is enough to enable Save, because blanks count as part of a password and are not
    // trimmed before the check for an empty field.
    QTest::keyClicks(password, " ");
    EXPECT_TRUE(save->isEnabled());
    // Added to the blank typed before, this makes " s3cret ", and both outer blanks must arrive in
    // the store.
    QTest::keyClicks(password, "s3cret ");
    QTest::keyClicks(child<QLineEdit>(sheet, "settings.vault.add.note"), " holiday ");
    save->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 30000));
    ASSERT_EQ(e.vault.entries().size(), 1u);
    const VaultEntry entry = e.vault.entries().front();
    EXPECT_EQ(entry.note, " holiday ");
    // The note is kept in the vault's list, the password in the credential store under an account
    // name derived from the entry's id.
    EXPECT_EQ(e.credentials.InMemoryCredentialStore::string(PasswordVaultStore::account(entry.id)), " s3cret ");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(page->table()->isVisibleTo(page.get()));
    EXPECT_EQ(shown(entry.id), mask);
}

// A keyring that keeps nothing leaves the sheet open and says why; nothing is listed as saved.
TEST_F(VaultPageTest, AddSheetSaysWhenTheKeyringKeepsNothing) {
    testing::RefusingCredentialStore refusing;
    // Only the credential store differs from the environment's own vault; the container and
    // publisher are the same.
    PasswordVaultStore vault{e.container, e.publisher, refusing};
    auto *sheet = saveInAddSheet(vault);
    ASSERT_NE(sheet, nullptr);

    // The label has to exist before the outcome is known; its becoming visible is the sign of
    // failure.
    auto *failure = child<QLabel>(sheet, "settings.vault.add.failure");
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 30000));
    EXPECT_TRUE(vault.entries().empty());
    EXPECT_TRUE(sheet->isVisible());
    // Save is usable again and the password is still in its field, so the user can try once more
    // without retyping it.
    EXPECT_TRUE(child<QPushButton>(sheet, "settings.vault.add.save")->isEnabled());
    EXPECT_EQ(failure->text().toStdString(),
              PasswordVaultStore::saveFailureText(CredentialStoreError::keychain(KeychainStatus::unavailable)));
    EXPECT_EQ(child<QLineEdit>(sheet, "settings.vault.add.password")->text(), "s3cret");
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        // Gives pending restyling and repainting a turn before the picture is taken.
        QCoreApplication::processEvents();
        testing::keepRendering(sheet->grab().toImage(),
                               mode == AppearanceMode::light ? "vault-add-failed-light" : "vault-add-failed-dark");
    }
    sheet->reject();
}

// A keyring waiting on its unlock prompt holds up no window: the sheet says that it waits, takes no second Save and
// no dismissal meanwhile, and closes once the keyring has kept the password.
TEST_F(VaultPageTest, AddSheetWaitsForTheKeyringWithoutHoldingUpTheWindow) {
    testing::WaitingCredentialStore waiting;
    PasswordVaultStore vault{e.container, e.publisher, waiting};
    auto *sheet = saveInAddSheet(vault);
    ASSERT_NE(sheet, nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isWaiting(); }, 30000));
    bool windowRuns = false;
    // A zero timer fires once the event loop gets a turn, so the flag shows that this thread runs
    // on while the keyring has not answered.
    QTimer::singleShot(0, page.get(), [&] { windowRuns = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowRuns; }, 30000));
    EXPECT_TRUE(child<QLabel>(sheet, "settings.vault.add.saving")->isVisible());
    EXPECT_FALSE(child<QPushButton>(sheet, "settings.vault.add.save")->isEnabled());
    // Escape ends up in reject() too. Were the sheet to close now, a failure that came later would
    // have no place to be shown.
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        testing::keepRendering(sheet->grab().toImage(),
                               mode == AppearanceMode::light ? "vault-add-waiting-light" : "vault-add-waiting-dark");
    }

    waiting.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 30000));
    EXPECT_EQ(vault.entries().size(), 1u);
}

// A keyring waiting on its unlock prompt holds up no window: the row says that it waits and takes no second request
// meanwhile, and the action is done once the keyring answers. A password asked for before the page was hidden is not
// shown after; an entry being removed stays listed until its secret is gone.
TEST_F(VaultPageTest, RowsWaitForTheKeyringWithoutHoldingUpTheWindow) {
    // One action on a row: `ask` starts it, `check` looks at the result, and `hidesMeanwhile`
    // hides the page between the two.
    struct Case {
        const char *name;
        std::function<void(const Uuid &)> ask;
        // Checked once the keyring has answered.
        std::function<void(PasswordVaultStore &, const Uuid &)> check;
        bool hidesMeanwhile = false;
    };
    // Makes an `ask` for a row button. The page is looked up when the button is pressed, not when
    // the table is made, so the same function works on the page that each case builds for itself.
    // The name is kept as a pointer, which holds because the names are string literals.
    const auto pressing = [this](const char *name) { return [this, name](const Uuid &id) { press(id, name); }; };
    const std::vector<Case> cases{
        {"reveal", pressing("reveal"),
         [this](PasswordVaultStore &, const Uuid &id) { EXPECT_EQ(shown(id), QStringLiteral("hunter2")); }},
        {"reveal, then hide the page", pressing("reveal"),
         [this](PasswordVaultStore &, const Uuid &id) { EXPECT_EQ(shown(id), mask); }, true},
        {"copy", pressing("copy"),
         [](PasswordVaultStore &, const Uuid &) {
             EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hunter2"));
         }},
        {"remove",
         [this](const Uuid &id) {
             page->table()->selectRow(page->rowOf(id));
             child<QPushButton>(page.get(), "settings.vault.remove")->click();
             auto *confirm = child<QMessageBox>(page.get(), "settings.vault.remove.confirm");
             // The confirming button has the same object name as the button on the page, so the
             // search starts from the dialog.
             child<QPushButton>(confirm, "settings.vault.remove")->click();
         },
         [this](PasswordVaultStore &vault, const Uuid &id) {
             EXPECT_EQ(page->rowOf(id), -1);
             EXPECT_TRUE(vault.entries().empty());
             // The vault is asked for the password as well, since an entry could leave the list
             // with its secret still stored. waitFor() runs the event loop until the coroutine has
             // finished.
             EXPECT_EQ(QCoro::waitFor(vault.password(id)), std::nullopt);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A container for each case, so its vault starts empty and the count of one entry below
        // holds whatever the cases before it did.
        testing::StoreEnvironment stores;
        testing::WaitingCredentialStore waiting;
        PasswordVaultStore vault{stores.container, stores.publisher, waiting};
        // The store holds back its answers from the start, so it is released for adding the entry
        // and held again before the page makes its first request.
        waiting.release();
        const VaultEntry entry = *vault.add("hunter2", "");
        waiting.hold();
        // Takes the default lifetime and not the fixture's 50 ms, which could run out before the
        // copy case reads the clipboard.
        SecretClipboard lasting;
        page = std::make_unique<VaultSettingsView>(e.context(vault), lasting);
        page->resize(620, 420);
        page->show();

        c.ask(entry.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isWaiting(); }, 30000));
        bool windowRuns = false;
        QTimer::singleShot(0, page.get(), [&] { windowRuns = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowRuns; }, 30000));
        EXPECT_TRUE(waits(entry.id));
        EXPECT_EQ(vault.entries().size(), 1u);
        // Comparing with a string_view compares the text, where two char pointers would compare
        // addresses. The longer name of the second case does not match, so the pictures are made
        // once.
        if (c.name == std::string_view("reveal")) {
            for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
                const testing::AppearanceScope appearance(mode);
                QCoreApplication::processEvents();
                testing::keepRendering(page->grab().toImage(),
                                       mode == AppearanceMode::light ? "vault-waiting-light" : "vault-waiting-dark");
            }
        }
        // Remove also needs a selected row. With the row selected, the button can be disabled only
        // because the entry waits.
        page->table()->selectRow(page->rowOf(entry.id));
        for (const char *name : {"reveal", "copy", "settings.vault.remove"}) {
            // The row's buttons are tool buttons and Remove is a push button; the cast gives both
            // branches their common base type.
            auto *pressed = name == std::string_view("settings.vault.remove")
                                ? child<QPushButton>(page.get(), name)
                                : static_cast<QAbstractButton *>(button(entry.id, name));
            EXPECT_FALSE(pressed->isEnabled()) << name;
        }
        if (c.hidesMeanwhile) {
            page->hide();
        }

        waiting.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waits(entry.id); }, 30000));
        c.check(vault, entry.id);
        // The vault, the stores and the clipboard are locals of this pass, while the page belongs
        // to the fixture, so the page has to go before they do.
        page.reset();
    }
}

TEST_F(VaultPageTest, SecretsAreReadOnlyWhenRevealedOrCopied) {
    const VaultEntry shortOne = *e.vault.add("x", "one");
    const VaultEntry longOne = *e.vault.add(std::string(40, 'p'), "two");
    // Set back after the two adds, because saving reads as well. From here on the count belongs to
    // the page.
    e.credentials.reads = 0;
    build();
    page->show();
    // repaint() paints before it returns, where update() would leave the painting for later.
    page->table()->viewport()->repaint();
    EXPECT_EQ(e.credentials.reads, 0);
    EXPECT_EQ(shown(shortOne.id), mask);
    EXPECT_EQ(shown(longOne.id), mask);

    pressAndWait(shortOne.id, "reveal");
    EXPECT_EQ(e.credentials.reads, 1);
    EXPECT_EQ(shown(shortOne.id), QStringLiteral("x"));
    EXPECT_EQ(shown(longOne.id), mask);
    const auto *label = cell(shortOne.id, VaultSettingsView::passwordColumn)->findChild<QLabel *>("password");
    // The label keeps the column's title as its accessible name even while it shows the secret, so
    // the name given to assistive tools is not the password.
    EXPECT_EQ(label->accessibleName().toStdString(), L10n::string("settings.vault.column.password"));
    // Repaints and unrelated changes do not read again.
    page->table()->viewport()->repaint();
    e.vault.update(longOne.id, "changed");
    e.vault.markUsed(longOne.id, now());
    EXPECT_EQ(e.credentials.reads, 1);
    EXPECT_EQ(shown(shortOne.id), QStringLiteral("x"));

    // The second press masks the password again. That needs nothing from the keyring, so there is
    // no wait and the count stays at 1.
    press(shortOne.id, "reveal");
    EXPECT_EQ(shown(shortOne.id), mask);
    EXPECT_EQ(e.credentials.reads, 1);

    pressAndWait(longOne.id, "copy");
    // Copying reads the secret itself and does not need it revealed first: the count goes from 1
    // to 2.
    EXPECT_EQ(e.credentials.reads, 2);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string(40, 'p'));
    // The fixture's clipboard empties itself after 50 ms; the long limit matters only on a slow
    // machine or when the test fails.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text().isEmpty(); }, 60000));
}

// What another program put on the clipboard: every read of it would be a round trip to that program.
class ForeignClipboardData : public QMimeData {
public:
    explicit ForeignClipboardData(int &reads) : reads_(reads) {}

    // Listing the formats, asking for one and fetching the content each count as a read.
    // QMimeData's own accessors such as text() go through these virtual methods, so they are
    // counted too.
    QStringList formats() const override {
        ++reads_;
        return {QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString &) const override {
        ++reads_;
        return true;
    }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override {
        ++reads_;
        return QStringLiteral("hunter2");
    }

private:
    // The counter lies outside the object because the clipboard takes ownership of data handed to
    // it. As a reference it can also be raised from the const overrides.
    int &reads_;
};

TEST_F(VaultPageTest, ClipboardKeepsWhatWasCopiedAfterTheSecretWithoutReadingIt) {
    const VaultEntry entry = *e.vault.add("hunter2", "");
    build();
    pressAndWait(entry.id, "copy");
    int reads = 0;
    auto *foreign = new ForeignClipboardData(reads);
    QApplication::clipboard()->setMimeData(foreign);
    // The secret's expiry, begun at the copy, has come once a precise wait begun later and twice as long has ended.
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    later.start(2 * secretLifetime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isActive(); }, 30000));
    EXPECT_EQ(reads, 0) << "another program's clipboard is never read, even when it holds the same text";
    // Still the very same object, so the expiry has neither cleared the clipboard nor put anything
    // in its place.
    EXPECT_EQ(QApplication::clipboard()->mimeData(), foreign);
}

// A Wayland compositor echoes our own copy back as a change of the clipboard: that is no copy by someone else, and
// the secret still goes when its time is up.
TEST_F(VaultPageTest, ClipboardForgetsTheSecretAfterTheEchoOfItsOwnCopy) {
    const VaultEntry entry = *e.vault.add("hunter2", "");
    build();
    pressAndWait(entry.id, "copy");
    // Sent by hand to imitate the echo, with the content unchanged. A clipboard that took any
    // change signal for someone else's copy would drop its expiry, and the wait below would run
    // out.
    Q_EMIT QApplication::clipboard()->dataChanged();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hunter2"));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text().isEmpty(); }, 30000));
}

TEST_F(VaultPageTest, RevealedPasswordsAreMaskedWhenThePageIsRebuilt) {
    const VaultEntry entry = *e.vault.add("open sesame", "");
    build();
    pressAndWait(entry.id, "reveal");
    EXPECT_EQ(shown(entry.id), QStringLiteral("open sesame"));
    // The vault is the same as before, so this shows that being revealed belongs to the page and
    // is not stored with the entry.
    build();
    EXPECT_EQ(shown(entry.id), mask);
}

TEST_F(VaultPageTest, RevealedPasswordIsShownAsTyped) {
    // A QLabel by default guesses whether its text is markup. A password that looks like markup
    // must still appear character by character.
    const VaultEntry entry = *e.vault.add(testing::hostileName.toStdString(), "");
    build();
    pressAndWait(entry.id, "reveal");
    testing::expectShownAsWritten(*cell(entry.id, VaultSettingsView::passwordColumn), testing::hostileName);
}

TEST_F(VaultPageTest, NotesAreSavedWhileTypedAndLastUseIsShown) {
    const VaultEntry entry = *e.vault.add("pw", "ab");
    build();
    // In the note column the cell widget is the line edit itself, so it is cast and not searched
    // for as in the password column.
    auto *note = qobject_cast<QLineEdit *>(cell(entry.id, VaultSettingsView::noteColumn));
    ASSERT_NE(note, nullptr);
    note->setFocus();
    // Typing starts at the end of the text, so the two presses take "ab" to "a" and then to an
    // empty note. Each is stored at once, without Enter or leaving the field, and an empty note is
    // accepted.
    QTest::keyClick(note, Qt::Key_Backspace);
    EXPECT_EQ(e.vault.entries().front().note, "a");
    QTest::keyClick(note, Qt::Key_Backspace);
    EXPECT_EQ(e.vault.entries().front().note, "");
    // The field kept its place: it is still the one being typed in.
    EXPECT_EQ(cell(entry.id, VaultSettingsView::noteColumn), note);

    auto *lastUsed = qobject_cast<QLabel *>(cell(entry.id, VaultSettingsView::lastUsedColumn));
    // The long dash stands for an entry that has not been used.
    EXPECT_EQ(lastUsed->text(), QString(QChar(0x2014)));
    e.vault.markUsed(entry.id, now() - std::chrono::hours(24));
    // The label fetched before the change must be updated in place. Its exact wording is left
    // open, and only the dash and an empty text are ruled out.
    EXPECT_NE(lastUsed->text(), QString(QChar(0x2014)));
    EXPECT_FALSE(lastUsed->text().isEmpty());
}

TEST_F(VaultPageTest, RemovalAsksFirstAndCancelKeepsEverything) {
    const VaultEntry keep = *e.vault.add("keep", "");
    const VaultEntry drop = *e.vault.add("drop", "");
    build();
    page->show();
    auto *remove = child<QPushButton>(page.get(), "settings.vault.remove");
    page->table()->selectRow(page->rowOf(drop.id));
    ASSERT_TRUE(remove->isEnabled());

    remove->click();
    auto *confirm = child<QMessageBox>(page.get(), "settings.vault.remove.confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Kestro")) << "the question is in the text";
    EXPECT_EQ(confirm->text().toStdString(), L10n::string("settings.vault.remove.confirm"));
    // Cancel is compared by the vault's contents: both entries must still be there.
    child<QPushButton>(confirm, "common.cancel")->click();
    EXPECT_EQ(e.vault.entries().size(), 2u);

    remove->click();
    // The cancelled box may still be a child of the page, and child() could return that one. The
    // last in the list is the one opened most recently.
    confirm = page->findChildren<QMessageBox *>().last();
    child<QPushButton>(confirm, "settings.vault.remove")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rowOf(drop.id) < 0; }, 30000));
    ASSERT_EQ(e.vault.entries().size(), 1u);
    EXPECT_EQ(e.vault.entries().front().id, keep.id);
    // The secret must be gone from the store too, not just the entry from the list.
    EXPECT_EQ(e.credentials.InMemoryCredentialStore::string(PasswordVaultStore::account(drop.id)), std::nullopt);
    // The selected row went with the entry, so there is nothing left for the button to remove.
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(VaultPageTest, SelectionOfAVanishedEntryOpensNoDialog) {
    const VaultEntry entry = *e.vault.add("gone", "");
    const VaultEntry other = *e.vault.add("stays", "");
    build();
    page->table()->selectRow(page->rowOf(entry.id));
    // Goes straight to the vault and not through the page, while the page has the entry selected.
    QCoro::waitFor(e.vault.remove(entry.id));
    auto *remove = child<QPushButton>(page.get(), "settings.vault.remove");
    // A removal made through the page leaves the button disabled, but one made elsewhere leaves it
    // enabled. The click itself therefore has to find that the selected entry is gone, ask nothing
    // and leave the other entry alone.
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(page->findChild<QMessageBox *>(), nullptr);
    EXPECT_EQ(e.vault.entries().size(), 1u);
    EXPECT_EQ(page->rowOf(other.id), 0);
}

} // namespace
} // namespace kestro
