/*
 * Checks that awkward file names are shown literally in the report, the conflict alert, the
 * password sheet and the extract sheet. Each test feeds hostileName or ampersandFileName into a
 * window and compares what is visible with the same string. Views built by a test are searched
 * directly, while windows opened through show() or present() are found among the application's
 * top-level windows. Those must be rejected and their answer awaited before the test goes on, so
 * that the next search does not find an old window.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "Features/Extract/ConflictAlert.h"
#include "Features/Extract/ExtractSheetView.h"
#include "Features/Extract/PasswordSheet.h"
#include "Features/Extract/ResultReportView.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::ampersandFileName;
using testing::hostileName;

// The visible top-level window of this kind, once there is one.
template <typename Window> Window *shownWindow() {
    Window *shown = nullptr;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    // After a timeout the failure is recorded, nullptr is returned, and the caller's own ASSERT
    // ends its test.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                // Passes over windows that are closed but not yet deleted. If several match, the
                // last one wins.
                if (auto *found = qobject_cast<Window *>(window); found && found->isVisible()) {
                    shown = found;
                }
            }
            return shown != nullptr;
        },
        60000));
    return shown;
}

TEST(MarkupInNames, ResultReportRowsAndDetailAlertShowTheNameAsWritten) {
    const std::string name = hostileName.toStdString();
    JobResult result;
    // The name goes in twice, as the entry and inside the error, so the row and its reason are
    // both put to the test.
    result.failures = {{name, ArchiveError::crcMismatch(name)}};
    testing::Answers<ResultReportChoice> answers;
    ResultReportView view(name, result, Url::fileUrl("/home/me/Out", true), ResultReportKind::extract,
                          answers.finish());
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileName);
    auto *table = view.findChild<QTableWidget *>();
    // Qt renders a tooltip that looks like HTML as rich text, so the comparison is with what a
    // reader would see and not with the raw string.
    EXPECT_EQ(testing::visibleText(table->item(0, 0)->toolTip()), hostileName);

    // Emitting the signal opens the detail without having to aim a mouse at a cell.
    Q_EMIT table->cellDoubleClicked(0, 0);
    auto *alert = view.findChild<QMessageBox *>(QStringLiteral("detail"));
    ASSERT_NE(alert, nullptr);
    // By default QMessageBox guesses the format from the text, and a name with tags in it could
    // then be rendered as markup.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kestro")) << "the name is in the text, never the title";
    testing::expectShownAsWritten(*alert, hostileName);
    testing::keepRendering(alert->grab().toImage(), "markup-report-detail");
    alert->reject();
}

TEST(MarkupInNames, ConflictAlertShowsTheNameAsWritten) {
    // show() returns before the alert is answered, which lets the test find the box and close it.
    auto answer = ConflictAlert::show(
        {hostileName, QStringLiteral("“%1” already exists.").arg(hostileName), {QStringLiteral("Skip")}, std::nullopt},
        nullptr);
    QMessageBox *box = shownWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    testing::expectShownAsWritten(*box, hostileName);
    box->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isReady(); }, 60000));
}

// The password sheet is titled with the archive's name; the conflict alert, like every alert, with the program's.
TEST(MarkupInNames, PasswordSheetTitleAndConflictAlertKeepTheNameAsWritten) {
    auto asking = PasswordSheet::present(ampersandFileName.toStdString(), PasswordPromptReason::wrong(2),
                                         PasswordPromptAction::extract, nullptr);
    // A QMessageBox is a QDialog too, so this search would also match an alert. None is open at
    // this point.
    QDialog *sheet = shownWindow<QDialog>();
    ASSERT_NE(sheet, nullptr);
    testing::expectShownAsWritten(*sheet, ampersandFileName);
    // The title is read from the QWindow, which is what the window system is given. That object
    // exists only once the widget has a native window.
    ASSERT_NE(sheet->windowHandle(), nullptr);
    EXPECT_EQ(sheet->windowHandle()->title(), localized("password.title %@", {ampersandFileName.toStdString()}));
    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking.isReady(); }, 60000));

    auto answer =
        ConflictAlert::show({ampersandFileName, ampersandFileName, {QStringLiteral("Skip")}, std::nullopt}, nullptr);
    QMessageBox *box = shownWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->title(), QStringLiteral("Kestro"));
    testing::expectShownAsWritten(*box, ampersandFileName);
    box->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isReady(); }, 60000));
}

TEST(MarkupInNames, ExtractSheetTitleAndTrashConfirmationShowTheNameAsWritten) {
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    AppSettings settings;
    // Makes Extract raise the confirmation, the second place where the name appears.
    settings.extractAfter.trashSource = true;
    ExtractSheetView view(hostileName.toStdString(), std::nullopt, settings, answers.finish(),
                          [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileName);
    testing::childWithText<QPushButton>(view, localized("extract.action"))->click();
    auto *question = view.findChild<QMessageBox *>(QStringLiteral("trashConfirmation"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Kestro"));
    testing::expectShownAsWritten(*question, hostileName);
    testing::keepRendering(view.grab().toImage(), "markup-extract-sheet");
    testing::keepRendering(question->grab().toImage(), "markup-trash-confirmation");
    question->reject();
}

// In a Qt button label a single & marks a shortcut letter and is not drawn, so the name must be
// escaped for the character to be seen. The .zip is added because the folder choice drops the
// extension.
TEST(MarkupInNames, ExtractSheetNamedFolderChoiceShowsTheAmpersand) {
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    ExtractSheetView view(ampersandFileName.toStdString() + ".zip", std::nullopt, AppSettings{}, answers.finish(),
                          [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectButtonShowsAsWritten(view, ampersandFileName);
}

} // namespace
} // namespace kestro
