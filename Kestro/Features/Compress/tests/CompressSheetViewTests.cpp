/*
 * Drives the compress sheet as a user would, with clicks, keys and shortcuts on a shown window,
 * and compares what the widgets show with what the model holds. Most tests build a
 * CompressFixture, which joins a model, the view on it, a recorder for the sheet's answers and a
 * folder chooser that cancels at once. Changes flow both ways: input in the view reaches the
 * model, and setters called on the model update the view. Widgets are found by their localized
 * text, so a changed string key breaks the lookup rather than the behaviour.
 */
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Features/Compress/CompressSheetView.h"
#include "KestroCore/VolumeSize.h"
#include "Shared/Components/HostedContent.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using Section = CompressSheetSection;

// The view is declared last, so it is destroyed first, before the model and the answers it works
// with.
struct CompressFixture {
    CompressSheetModel model;
    testing::Answers<std::optional<CreateOptions>> answers;
    int foldersAsked = 0;
    std::optional<CompressSheetView> view;

    // The input need not exist, because the last model argument says it is a folder; the archive
    // is therefore named Photos.zip. The chooser lambda holds this, so a fixture must stay where
    // it was built.
    explicit CompressFixture(std::optional<CompressSheetFocus> focus = std::nullopt, AppSettings settings = {})
        : model({Url::fileUrl("/nonexistent/Photos")}, settings, IgnoreRules{}, true) {
        // The focus goes into the model before the view is built, so the view already finds its
        // section to open.
        model.apply(focus);
        view.emplace(model, answers.finish(), [this](QWidget *, std::function<void(std::optional<Url>)> done) {
            ++foldersAsked;
            done(std::nullopt);
        });
        testing::showActive(*view);
    }

    QPushButton *compress() { return testing::childWithText<QPushButton>(*view, localized("compress.action")); }
    // False means either that no such label exists or that it is hidden. A label counts as visible
    // just while its window is shown, which the constructor sees to.
    bool shows(std::string_view key) {
        auto *label = testing::childWithText<QLabel>(*view, localized(key));
        return label != nullptr && label->isVisible();
    }
};

// The compression must not start before the user has set everything, a password among it.
TEST(CompressSheetView, ReturnOnAnOpenDropDownOnlyPicks) {
    for (const auto &focus : {std::optional<CompressSheetFocus>{}, std::optional(CompressSheetFocus::encryption()),
                              std::optional(CompressSheetFocus::advanced())}) {
        CompressFixture sheet(focus);
        testing::expectListKeysOnlyPick(*sheet.view, [&] { return !sheet.answers.given.empty(); });
    }
}

TEST(CompressSheetView, OpensTheSectionOfItsFocusOnly) {
    struct Case {
        std::optional<CompressSheetFocus> focus;
        std::optional<Section> open;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {CompressSheetFocus::volumes(std::nullopt), Section::volumes},
        {CompressSheetFocus::encryption(), Section::encryption},
        {CompressSheetFocus::advanced(), Section::advanced},
    };
    for (const auto &testCase : cases) {
        CompressFixture sheet(testCase.focus);
        for (const Section section : {Section::encryption, Section::volumes, Section::rules, Section::advanced}) {
            // An empty optional equals no section, so without a focus this expects all four to be
            // closed.
            EXPECT_EQ(sheet.view->isExpanded(section), testCase.open == section);
        }
    }
}

// Finds a section by its title label and climbs two parents, label to header to group. A further
// widget put between them would make the cast return null.
CollapsibleGroup *sectionTitled(QWidget &sheet, std::string_view key) {
    auto *label = testing::childWithText<QLabel>(sheet, localized(key));
    return label == nullptr ? nullptr : qobject_cast<CollapsibleGroup *>(label->parentWidget()->parentWidget());
}

TEST(CompressSheetView, ShortcutsSwitchTheFormatAndTheSolidSectionFollowsAdvanced) {
    CompressFixture sheet(CompressSheetFocus::advanced());
    auto *solid = sectionTitled(*sheet.view, "compress.pro.solid");
    ASSERT_NE(solid, nullptr);
    // The solid group has no place under zip, so it stays hidden although the sheet opened on the
    // advanced section. Ctrl+2 picks 7z and brings it out already expanded.
    EXPECT_FALSE(solid->isVisible());
    QTest::keySequence(&*sheet.view, QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(sheet.model.fileName(), "Photos.7z");
    EXPECT_TRUE(solid->isVisible());
    EXPECT_TRUE(solid->isExpanded());
    // The two groups share one open state: closing the solid group also closes the advanced one.
    solid->header()->click();
    EXPECT_FALSE(sheet.view->isExpanded(Section::advanced));
    EXPECT_FALSE(sectionTitled(*sheet.view, "compress.pro.advanced")->isExpanded());
    QTest::keySequence(&*sheet.view, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(sheet.model.fileName(), "Photos.zip");
}

TEST(CompressSheetView, EncryptionShowsMismatchesAndBlocksUntilThePasswordsAgree) {
    CompressFixture sheet(CompressSheetFocus::encryption());
    auto fields = sheet.view->findChildren<QLineEdit *>();
    QLineEdit *password = nullptr;
    QLineEdit *confirm = nullptr;
    // Both fields are told apart by their placeholder, since their order among the children is not
    // fixed.
    for (auto *field : fields) {
        if (field->placeholderText() == localized("compress.encrypt.password")) {
            password = field;
        } else if (field->placeholderText() == localized("compress.encrypt.confirm")) {
            confirm = field;
        }
    }
    ASSERT_TRUE(password && confirm);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(sheet.compress()->isEnabled());
    // The line under the fields keeps its place, so nothing below it moves under the pointer.
    auto *below = testing::childWithText<QCheckBox>(*sheet.view, localized("password.show"));
    const auto placeOfBelow = [&] {
        // Pending layout work has to run first, or the position read would be the one from before
        // the last key press.
        QCoreApplication::processEvents();
        return below->mapTo(&*sheet.view, QPoint());
    };
    const QPoint place = placeOfBelow();
    QTest::keyClicks(password, "s3cret");
    EXPECT_TRUE(sheet.shows("compress.encrypt.mismatch"));
    EXPECT_EQ(placeOfBelow(), place);
    QTest::keyClicks(confirm, "s3cret");
    EXPECT_FALSE(sheet.shows("compress.encrypt.mismatch"));
    EXPECT_EQ(placeOfBelow(), place);
    // One extra character brings the mismatch back for the rendered picture, and the Backspace
    // below removes it so that the passwords agree again.
    QTest::keyClicks(confirm, "!");
    testing::expectRendered(*sheet.view, QStringLiteral("compress-mismatch"));
    QTest::keyClick(confirm, Qt::Key_Backspace);
    EXPECT_TRUE(sheet.compress()->isEnabled());
    // The accessible name is read aloud by screen readers, so the typed password must not end up
    // in it.
    EXPECT_FALSE(password->accessibleName().contains(QStringLiteral("s3cret")));

    testing::childWithText<QCheckBox>(*sheet.view, localized("password.show"))->click();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    QTest::keyClick(&*sheet.view, Qt::Key_Return);
    ASSERT_TRUE(sheet.answers.only().has_value());
    EXPECT_EQ(sheet.answers.only()->password, "s3cret");
    EXPECT_EQ(sheet.answers.only()->encryption, EncryptionMethod::aes256);
}

TEST(CompressSheetView, InvalidInputIsShownAndBlocksCompress) {
    CompressFixture sheet(CompressSheetFocus::volumes(12345));
    EXPECT_TRUE(sheet.shows("compress.volumes.invalid"));
    EXPECT_FALSE(sheet.compress()->isEnabled());
    // Return must respect the disabled button: no answer may be recorded, not even a cancel.
    QTest::keyClick(&*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.given.empty());
    // The preset replaces the bad typed size, and the view follows although the change was made on
    // the model.
    sheet.model.setVolumePreset(VolumeSize::gibibyte);
    EXPECT_FALSE(sheet.shows("compress.volumes.invalid"));
    EXPECT_TRUE(sheet.compress()->isEnabled());

    // Found by its label: the body's scroll area puts the fields in another order among the sheet's children.
    auto *name =
        qobject_cast<QLineEdit *>(testing::childWithText<QLabel>(*sheet.view, localized("compress.fileName"))->buddy());
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "a/b");
    EXPECT_TRUE(sheet.shows("compress.fileName.invalid"));
    EXPECT_FALSE(sheet.compress()->isEnabled());
    // A name no file system takes is refused before the job starts, and the sheet says why.
    name->setText(QString(300, QLatin1Char('n')));
    // setText does not emit textEdited, which Qt keeps for user input, so the signal is sent by
    // hand to make this count as typing.
    Q_EMIT name->textEdited(name->text());
    EXPECT_TRUE(sheet.shows("compress.fileName.tooLong"));
    // The two name messages exclude each other: 300 letters are too long but hold no forbidden
    // character.
    EXPECT_FALSE(sheet.shows("compress.fileName.invalid"));
    EXPECT_FALSE(sheet.compress()->isEnabled());
    testing::expectRendered(*sheet.view, QStringLiteral("compress-sheet-name-too-long"));
}

TEST(CompressSheetView, ACancelledFolderDialogReturnsToBesideAndWindowsNamesDisableTheMetadataSwitches) {
    CompressFixture sheet;
    // The fixture's chooser answers with no folder during the click, so the model is already back
    // on the folder beside the input when the checks run.
    testing::childWithText<QRadioButton>(*sheet.view, localized("compress.saveTo.choose"))->click();
    EXPECT_EQ(sheet.foldersAsked, 1);
    EXPECT_EQ(sheet.model.saveTarget(), CompressSheetModel::SaveTarget::beside);

    testing::childWithText<QCheckBox>(*sheet.view, localized("compress.forWindows"))->click();
    // Read after the Windows switch is on, since both boxes must show the value the model holds by
    // then, though the user can't change it.
    const bool metadata = sheet.model.excludeMacOSMetadata();
    for (const auto key : {"compress.excludeHidden", "compress.rules.macOSHidden"}) {
        auto *box = testing::childWithText<QCheckBox>(*sheet.view, localized(key));
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(box->isChecked(), metadata);
    }
}

TEST(CompressSheetView, RuleLinesAddAndRemoveTheirOwnRow) {
    CompressFixture sheet;
    for (int line = 0; line < 3; ++line) {
        testing::childWithText(*sheet.view, localized("compress.rules.add"))->click();
    }
    // The rows were made empty by the three clicks and get their text here, so that the removed
    // one can be recognised.
    sheet.model.setCustomRules({"a", "b", "c"});
    std::vector<QToolButton *> removeButtons;
    for (auto *button : sheet.view->findChildren<QToolButton *>()) {
        if (button->accessibleName() == localized("compress.rules.remove")) {
            removeButtons.push_back(button);
        }
    }
    ASSERT_EQ(removeButtons.size(), 3U);
    // Removing the middle row tells a correct index from one that always hits the first or last
    // row.
    removeButtons[1]->click();
    EXPECT_EQ(sheet.model.customRules(), (std::vector<std::string>{"a", "c"}));
}

TEST(CompressSheetView, EscapeCancelsAndTheSheetRenders) {
    CompressFixture sheet(CompressSheetFocus::encryption());
    sheet.view->setExpanded(Section::rules, true);
    sheet.view->setExpanded(Section::advanced, true);
    testing::expectRendered(*sheet.view, QStringLiteral("compress-sheet"));
    QTest::keyClick(&*sheet.view, Qt::Key_Escape);
    // Cancelling is an answer of its own, an empty optional, and differs from giving no answer at
    // all.
    EXPECT_EQ(sheet.answers.only(), std::nullopt);
}

// An opened section's fields come next in the Tab order, right after its header, not after the sheet's buttons.
TEST(CompressSheetView, TabGoesFromASectionsHeaderIntoItsFields) {
    for (const char *key : {"compress.pro.encryption", "compress.pro.volumes", "compress.pro.rules",
                            "compress.pro.advanced"}) {
        SCOPED_TRACE(key);
        // A new sheet for each key keeps the other sections closed, so the next Tab stop can come
        // from this section alone.
        CompressFixture sheet;
        sheet.model.setFormat(ArchiveFormat::sevenZip);
        CollapsibleGroup *section = sectionTitled(*sheet.view, key);
        ASSERT_NE(section, nullptr);
        section->header()->click();
        ASSERT_TRUE(section->isExpanded());
        section->header()->setFocus(Qt::TabFocusReason);
        // The key goes to whichever widget has the focus, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(section->content()->isAncestorOf(QApplication::focusWidget()))
            << QApplication::focusWidget()->metaObject()->className();
    }
}

TEST(CompressSheetView, FullyOpenedSheetScrollsOnAShortScreenWithItsButtonsShowing) {
    struct Case {
        int availableHeight;
        bool scrolls;
    };
    // 1366 x 768 under a 32 px top panel, and a screen tall enough for everything.
    for (const Case testCase : {Case{736, true}, Case{2000, false}}) {
        // Hosted in a window as the program hosts it: a sheet that is a window of its own is held by Qt to two
        // thirds of the test screen, whatever height it is told it has.
        QDialog host;
        // Declared after the dialog, so the view is destroyed before the dialog that hosts it.
        CompressFixture sheet;
        HostedContent::install(&*sheet.view, &host);
        testing::showActive(host);
        // 7z also brings in the solid group, which makes the opened sheet taller.
        sheet.model.setFormat(ArchiveFormat::sevenZip);
        for (const Section section : {Section::encryption, Section::volumes, Section::rules, Section::advanced}) {
            sheet.view->setExpanded(section, true);
        }
        sheet.view->setAvailableHeight(testCase.availableHeight);
        // Showing sections posts layout requests. They must be delivered before adjustSize, or it
        // would work from old size hints, and again afterwards to settle the result.
        QCoreApplication::sendPostedEvents();
        sheet.view->adjustSize();
        QCoreApplication::sendPostedEvents();
        EXPECT_LE(sheet.view->height() + SheetWidget::windowFrameAllowance, testCase.availableHeight);
        auto *buttons = sheet.compress();
        EXPECT_TRUE(buttons->isVisible());
        // The button's rectangle is moved into the view's coordinates, because isVisible stays
        // true for a widget that lies outside the window's edge.
        const QRect shown(buttons->mapTo(&*sheet.view, QPoint(0, 0)), buttons->size());
        EXPECT_TRUE(sheet.view->rect().contains(shown)) << testCase.availableHeight;
        // The scroll bar's maximum is above zero just when the body is taller than its viewport.
        EXPECT_EQ(sheet.view->bodyScroller()->verticalScrollBar()->maximum() > 0, testCase.scrolls);
        if (testCase.scrolls) {
            testing::expectRendered(*sheet.view, QStringLiteral("compress-sheet-short-screen"));
        }
    }
}

} // namespace
} // namespace kestro
