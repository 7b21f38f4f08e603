/*
 * Tests the sheet that asks how to extract, first through its model alone and then through a shown
 * view driven by clicks and keys. Settings go in through the constructor, fill the widgets and
 * come back as an optional ExtractSheetChoice, in which nullopt stands for a cancelled sheet. The
 * view gets two callbacks, one that records its answer and one that replies in place of the folder
 * dialog, so both ends of the exchange can be checked. Recorder and script must outlive the view
 * that calls them. An archive name and a count together tell a single archive, a selection within
 * one, and several archives apart.
 */
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "Features/Extract/ExtractSheetView.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/Sheets/OutsideRequest.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using Target = ExtractSheetModel::Target;
const Url photos = Url::fileUrl("/home/me/Photos", true);
const Url music = Url::fileUrl("/home/me/Music", true);

// The expected choices in the tests repeat these values: rename, no flattening, and playSound as
// the one post action.
AppSettings settingsWith(ExtractDestination destination) {
    AppSettings settings;
    settings.extractDestination = std::move(destination);
    settings.conflictPolicy = ConflictPolicy::rename;
    settings.flattenSingleRoot = false;
    settings.extractAfter.playSound = true;
    return settings;
}

// For each kind of destination the model must select the matching target and give the settings
// back unchanged. A saved custom folder counts as already chosen, so canExtract() holds for it
// without a dialog.
TEST(ExtractSheetModel, SeedsFromTheSettingsAndAnswersWhatIsShown) {
    struct Case {
        ExtractDestination destination;
        Target target;
    };
    for (const auto &testCase :
         {Case{ExtractDestination::here(), Target::here}, Case{ExtractDestination::namedFolder(), Target::namedFolder},
          Case{ExtractDestination::custom(photos), Target::custom}}) {
        const ExtractSheetModel model("photos.tar.gz", std::nullopt, settingsWith(testCase.destination));
        EXPECT_EQ(model.target(), testCase.target);
        EXPECT_TRUE(model.canExtract());
        // PostActions is filled by position. The second flag is playSound, the one settingsWith()
        // turns on.
        const ExtractSheetChoice expected{testCase.destination, ConflictPolicy::rename, false,
                                          PostActions{false, true, false, false, false}};
        EXPECT_EQ(model.makeChoice(), expected);
    }
}

// The count alone does not decide the wording. With a name it counts selected items, without one
// it counts archives, and with no count the name itself is shown.
TEST(ExtractSheetModel, TitlesNameTheArchiveOrCountTheSelectionOrTheArchives) {
    const AppSettings settings;
    struct Case {
        std::string archiveName;
        std::optional<std::int64_t> count;
        std::string title;
    };
    // These titles are spelled out rather than looked up, so the test passes only with the English
    // strings. Counts 1 and 3 cover the singular and the plural.
    for (const auto &[archiveName, count, title] : std::vector<Case>{
             {"a.zip", std::nullopt, "Extract “a.zip”"},
             {"a.zip", 1, "Extract 1 item"},
             {"a.zip", 3, "Extract 3 items"},
             // Several archives from the file manager or a link come without one name.
             {"", 3, "Extract 3 archives"},
         }) {
        EXPECT_EQ(ExtractSheetModel(archiveName, count, settings).title(), title) << archiveName;
    }
    // Both parts of a double extension are dropped: photos.tar.gz becomes photos.
    EXPECT_EQ(ExtractSheetModel("photos.tar.gz", std::nullopt, settings).namedFolderLabel(),
              L10n::format("extract.destination.named %@", {std::string("photos")}));
    // Several archives at once have no one name; the choice is still offered, a folder for each.
    EXPECT_EQ(ExtractSheetModel("", 3, settings).namedFolderLabel(), L10n::string("extract.destination.namedEach"));
}

// Takes the custom choice through its states: picked without a folder, cancelled, given a folder,
// left and picked again. The folder belongs to the model and not to the current target, which is
// why it survives a change of target.
TEST(ExtractSheetModel, ACustomDestinationNeedsAFolderAndKeepsIt) {
    ExtractSheetModel model("a.zip", std::nullopt, AppSettings{});
    model.setTarget(Target::custom);
    EXPECT_TRUE(model.needsFolder());
    EXPECT_FALSE(model.canExtract());
    EXPECT_EQ(model.makeChoice(), std::nullopt);
    // nullopt means the dialog was cancelled. With no earlier folder to fall back on, the model
    // leaves the custom choice, since staying there would keep canExtract() false.
    model.folderChosen(std::nullopt);
    EXPECT_EQ(model.target(), Target::namedFolder);

    model.setTarget(Target::custom);
    model.folderChosen(photos);
    // Switching away and back must not lose the folder, otherwise the user would be asked for it
    // again.
    model.setTarget(Target::here);
    model.setTarget(Target::custom);
    EXPECT_FALSE(model.needsFolder());
    // A cancelled change keeps the folder chosen before.
    model.folderChosen(std::nullopt);
    EXPECT_EQ(model.target(), Target::custom);
    EXPECT_EQ(model.makeChoice()->destination, ExtractDestination::custom(photos));
}

// Answers the folder dialog from a script and counts how often it was opened.
struct ScriptedFolders {
    // Used in order, one for each opening; nullopt plays a cancelled dialog.
    std::vector<std::optional<Url>> answers;
    // Doubles as the index of the next answer.
    int opened = 0;

    // The callback captures this, so the script must stay where it is for as long as the view can
    // call it. It calls done before returning, so the view has its folder by the time the click
    // that asked for it returns. at() throws if the dialog is opened more often than the script
    // allows; with an empty script, that is the first opening.
    FolderChooser chooser() {
        return [this](QWidget *, std::function<void(std::optional<Url>)> done) { done(answers.at(opened++)); };
    }
};

// A shown sheet for one whole archive together with its recorders. The order of the members
// matters: view is built last, from the callbacks of the other two, and destroyed first, so it
// cannot call a recorder that is already gone.
struct SheetFixture {
    ScriptedFolders folders;
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    ExtractSheetView view;

    explicit SheetFixture(const AppSettings &settings, std::vector<std::optional<Url>> folderAnswers = {})
        : folders{std::move(folderAnswers)},
          view("photos.zip", std::nullopt, settings, answers.finish(), folders.chooser()) {
        testing::showActive(view);
    }

    // The ids in the button group are the numeric values of Target, so a radio button is found by
    // its meaning and not by its label or position.
    QRadioButton *radio(Target target) {
        return qobject_cast<QRadioButton *>(view.findChild<QButtonGroup *>()->button(static_cast<int>(target)));
    }
    // Searches by the localized text of the key, so the tests that use it do not depend on the
    // language.
    QPushButton *button(std::string_view key) { return testing::childWithText<QPushButton>(view, localized(key)); }
    ExtractSheetModel &model() { return view.model(); }
};

// The script is used up in order. The first click is cancelled and falls back to namedFolder, the
// second stores photos, and picking custom again after here opens nothing, so the count stays at
// 2. The Change button then takes the third reply, a cancel, and photos still reaches the answer.
TEST(ExtractSheetView, PickingTheCustomChoiceAsksForAFolderAtOnce) {
    SheetFixture sheet(AppSettings{}, {std::nullopt, photos, std::nullopt});
    EXPECT_FALSE(sheet.button("extract.destination.change")->isVisible());
    sheet.radio(Target::custom)->click();
    EXPECT_EQ(sheet.folders.opened, 1);
    EXPECT_TRUE(sheet.radio(Target::namedFolder)->isChecked());

    sheet.radio(Target::custom)->click();
    EXPECT_TRUE(sheet.button("extract.action")->isEnabled());
    EXPECT_TRUE(sheet.button("extract.destination.change")->isVisible());
    sheet.radio(Target::here)->click();
    sheet.radio(Target::custom)->click();
    EXPECT_EQ(sheet.folders.opened, 2);
    sheet.button("extract.destination.change")->click();
    EXPECT_TRUE(sheet.radio(Target::custom)->isChecked());
    sheet.button("extract.action")->click();
    EXPECT_EQ(sheet.answers.only()->destination, ExtractDestination::custom(photos));
}

TEST(ExtractSheetView, OpensOnTheSavedCustomFolderReadyToExtract) {
    SheetFixture sheet(settingsWith(ExtractDestination::custom(music)));
    EXPECT_TRUE(sheet.radio(Target::custom)->isChecked());
    EXPECT_EQ(sheet.view.findChild<QComboBox *>()->currentText(), localized("term.conflict.rename"));
    // Sent to the sheet itself and not to a button: Return there has to extract with what is
    // shown.
    QTest::keyClick(&sheet.view, Qt::Key_Return);
    EXPECT_EQ(sheet.answers.only(), (ExtractSheetChoice{ExtractDestination::custom(music), ConflictPolicy::rename,
                                                        false, PostActions{false, true, false, false, false}}));
    // The script is empty here, so a saved folder must be enough by itself.
    EXPECT_EQ(sheet.folders.opened, 0);
}

// Each way of leaving has to answer with nullopt. That differs from not answering, which would
// leave the recorder empty and the caller waiting.
TEST(ExtractSheetView, EscapeCancelAndReturnOnCancelAnswerNothing) {
    enum class Way { escape, click, returnOnCancel };
    for (const Way way : {Way::escape, Way::click, Way::returnOnCancel}) {
        SheetFixture sheet(AppSettings{});
        switch (way) {
        case Way::escape:
            QTest::keyClick(&sheet.view, Qt::Key_Escape);
            break;
        case Way::click:
            sheet.button("common.cancel")->click();
            break;
        case Way::returnOnCancel:
            // Return extracts when pressed on the sheet, so with the focus on Cancel it must press
            // that button instead.
            sheet.button("common.cancel")->setFocus();
            QTest::keyClick(sheet.button("common.cancel"), Qt::Key_Return);
            break;
        }
        EXPECT_EQ(sheet.answers.only(), std::nullopt);
    }
}

// Escape on an open drop-down closes the drop-down; the sheet stays, and a second Escape cancels it. The key goes to
// the open list first, as on X11.
TEST(ExtractSheetView, EscapeOnAnOpenDropDownClosesOnlyTheDropDown) {
    SheetFixture sheet(AppSettings{});
    auto *conflicts = sheet.view.findChild<QComboBox *>();
    conflicts->setFocus();
    conflicts->showPopup();
    // The list may appear only once events have run, hence the wait. It is an ASSERT because the
    // steps after it mean nothing without an open list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 30000));
    QTest::keyClick(conflicts->view(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 30000));
    EXPECT_TRUE(sheet.answers.given.empty());
    EXPECT_TRUE(sheet.view.isVisible());
    QTest::keyClick(&sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers.only(), std::nullopt);
}

// The shared helper works the keys. The lambda tells it whether the sheet has answered yet, which
// picking from the list must not cause.
TEST(ExtractSheetView, ReturnOnAnOpenDropDownOnlyPicks) {
    SheetFixture sheet(AppSettings{});
    testing::expectListKeysOnlyPick(sheet.view, [&] { return !sheet.answers.given.empty(); });
}

// The question on screen; an answered one lingers hidden until it is deleted.
QMessageBox *shownTrashConfirmation(QWidget &sheet) {
    // A cancelled question and a new one can exist side by side under the same object name, so
    // visibility decides. The result is nullptr when none is shown, which tests use to prove that
    // nothing was asked.
    for (auto *question : sheet.findChildren<QMessageBox *>(QStringLiteral("trashConfirmation"))) {
        if (question->isVisible()) {
            return question;
        }
    }
    return nullptr;
}

// After a selection the rest of the archive is only inside it: the sheet offers no Trash, whatever the settings say.
TEST(ExtractSheetView, ASelectionIsNeverOfferedToTheTrash) {
    AppSettings settings;
    // Asks for the Trash on purpose, so that a setting passed straight through to the choice would
    // fail the last check.
    settings.extractAfter.trashSource = true;
    ScriptedFolders folders;
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    // A name together with a count means three items selected inside one archive.
    ExtractSheetView view("photos.zip", 3, settings, answers.finish(), folders.chooser());
    testing::showActive(view);

    // Looks for both the singular and the plural wording, since either one would be an offer.
    for (const auto *box : view.findChildren<QCheckBox *>()) {
        EXPECT_NE(box->text(), localized("extract.after.trashArchive"));
        EXPECT_NE(box->text(), localized("extract.after.trashArchives"));
    }
    testing::expectRendered(view, "extract-sheet-selection");
    testing::childWithText<QPushButton>(view, localized("extract.action"))->click();

    // The sheet answers straight away, with no question in between.
    EXPECT_EQ(shownTrashConfirmation(view), nullptr);
    const auto choice = answers.only();
    ASSERT_TRUE(choice.has_value());
    EXPECT_FALSE(choice->after.trashSource);
}

// Several whole archives, from the file manager or a link, each go to the Trash after their own extraction.
TEST(ExtractSheetView, SeveralArchivesAreOfferedToTheTrashAndAskedAboutAsSeveral) {
    AppSettings settings;
    settings.extractAfter.trashSource = true;
    ScriptedFolders folders;
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    // An empty name with a count means three whole archives, as in the model's title test.
    ExtractSheetView view("", 3, settings, answers.finish(), folders.chooser());
    testing::showActive(view);

    EXPECT_NE(testing::childWithText<QLabel>(view, localized("extract.title.archives %lld", {std::int64_t{3}})),
              nullptr);
    // Named in the plural, as the question is.
    auto *trash = testing::childWithText<QCheckBox>(view, localized("extract.after.trashArchives"));
    ASSERT_NE(trash, nullptr);
    EXPECT_TRUE(trash->isChecked());
    // Opened first so that the rendering includes what the group holds.
    view.findChild<CollapsibleGroup *>()->setExpanded(true);
    testing::expectRendered(view, "extract-sheet-archives");
    // This click only raises the question. The answer follows once its action button is pressed.
    testing::childWithText<QPushButton>(view, localized("extract.action"))->click();

    auto *question = shownTrashConfirmation(view);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), localized("trash.confirm.titleArchives %lld", {std::int64_t{3}}));
    testing::childWithText(*question, localized("trash.confirm.action"))->click();
    const auto choice = answers.only();
    ASSERT_TRUE(choice.has_value());
    EXPECT_TRUE(choice->after.trashSource);
}

// Extract with the Trash ticked has to stop at a question. Cancelling that question returns to the
// sheet with no answer given and the tick kept, so the next Extract must ask again instead of
// going ahead.
TEST(ExtractSheetView, MovingTheArchiveToTheTrashIsConfirmedFirst) {
    SheetFixture sheet(AppSettings{});
    // These two clicks set quit and trashSource, the last two flags of the PostActions expected at
    // the end.
    testing::childWithText<QCheckBox>(sheet.view, localized("extract.after.quit"))->click();
    testing::childWithText<QCheckBox>(sheet.view, localized("extract.after.trashArchive"))->click();
    sheet.button("extract.action")->click();
    auto *question = shownTrashConfirmation(sheet.view);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(sheet.answers.given.empty());
    testing::childWithText(*question, localized("common.cancel"))->click();
    EXPECT_TRUE(sheet.answers.given.empty());
    EXPECT_TRUE(sheet.model().after().trashSource);
    EXPECT_EQ(shownTrashConfirmation(sheet.view), nullptr);

    sheet.button("extract.action")->click();
    // Searched for anew, because the box that was cancelled is hidden and due to be deleted.
    question = shownTrashConfirmation(sheet.view);
    ASSERT_NE(question, nullptr) << "asked again";
    testing::childWithText(*question, localized("trash.confirm.action"))->click();
    EXPECT_EQ(sheet.answers.only()->after, (PostActions{false, false, false, true, true}));
}

// The items a link asks about show a few rows at a time; the keyboard reaches the list and walks it to the last row,
// which scrolls into view, and a screen reader reads the row the keyboard is on.
TEST(ExtractSheetView, TheRequestedItemsAreReadFromTheKeyboard) {
    std::vector<Url> archives;
    // Names count from 1 and rows from 0, so archive8.zip is expected at row 7.
    for (int item = 1; item <= 8; ++item) {
        archives.push_back(Url::fileUrl("/home/me/Downloads/archive" + std::to_string(item) + ".zip"));
    }
    ScriptedFolders folders;
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    ExtractSheetView view("", std::ssize(archives), AppSettings{}, answers.finish(), folders.chooser());
    view.showRequestFromOutside(OutsideRequest{archives});
    testing::showActive(view);
    auto *list = view.findChild<QListWidget *>(QStringLiteral("requestedItems"));
    ASSERT_NE(list, nullptr);

    testing::childWithText<QPushButton>(view, localized("common.cancel"))->setFocus();
    // Each Tab goes to the widget that has the focus at that moment. The limit of 30 makes a list
    // that Tab cannot reach fail the test instead of looping forever.
    for (int presses = 0; presses < 30 && QApplication::focusWidget() != list; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab reaches the list";
    // Eight presses reach row 7 whether the first one lands on row 0 or already moves on from it,
    // since Down on the last row stays there.
    for (std::size_t row = 0; row < archives.size(); ++row) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    ASSERT_EQ(list->currentRow(), 7);
    // Both rectangles are in viewport coordinates, and contains() wants the whole row inside, so a
    // half-scrolled row fails.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->currentItem())));
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(read, nullptr);
    // focusChild() is the item a screen reader announces. Only the start of its text is compared,
    // which leaves room for more after the name.
    ASSERT_NE(read->focusChild(), nullptr);
    EXPECT_TRUE(read->focusChild()->text(QAccessible::Name).startsWith(QStringLiteral("archive8.zip")))
        << read->focusChild()->text(QAccessible::Name).toStdString();
    testing::expectRendered(view, "extract-sheet-link-items");
    EXPECT_TRUE(answers.given.empty()) << "walking the list answers nothing";
}

TEST(ExtractSheetView, ALongChosenFolderIsElidedToTheLabelsWidth) {
    const Url deep = Url::fileUrl("/home/me/" + std::string(12, 'x') +
                                      "/Projects/2026/Holidays/Photos/Raw/Selected/"
                                      "Best of the best/Printed/Album",
                                  true);
    SheetFixture sheet(settingsWith(ExtractDestination::custom(deep)));
    // The helper gets the full path, to compare with the shortened text on screen.
    testing::expectChosenPathFitsItsLabel(sheet.view, QString::fromStdString(deep.path()));
}

TEST(ExtractSheetView, RendersWithTheCustomFolder) {
    // The saved folder selects the custom choice from the start, so no dialog is needed before
    // rendering.
    SheetFixture sheet(settingsWith(ExtractDestination::custom(music)));
    testing::expectRendered(sheet.view, QStringLiteral("extract-sheet"));
}

} // namespace
} // namespace kestro
