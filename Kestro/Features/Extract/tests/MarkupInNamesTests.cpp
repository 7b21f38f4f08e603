#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Extract/ConflictAlert.h"
#include "Features/Extract/ExtractSheetView.h"
#include "Features/Extract/ResultReportView.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::hostileName;

TEST(MarkupInNames, ResultReportRowsAndDetailAlertShowTheNameAsWritten) {
    const std::string name = hostileName.toStdString();
    JobResult result;
    result.failures = {{name, ArchiveError::crcMismatch(name)}};
    testing::Answers<ResultReportChoice> answers;
    ResultReportView view(name, result, Url::fileUrl("/home/me/Out", true), ResultReportKind::extract,
                          answers.finish());
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileName);
    auto *table = view.findChild<QTableWidget *>();
    EXPECT_EQ(testing::visibleText(table->item(0, 0)->toolTip()), hostileName);

    Q_EMIT table->cellDoubleClicked(0, 0);
    auto *alert = view.findChild<QMessageBox *>(QStringLiteral("detail"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    testing::expectShownAsWritten(*alert, hostileName);
    testing::keepRendering(alert->grab().toImage(), "markup-report-detail");
    alert->reject();
}

TEST(MarkupInNames, ConflictAlertShowsTheNameAsWritten) {
    auto answer = ConflictAlert::show(
        {hostileName, QStringLiteral("“%1” already exists.").arg(hostileName), {QStringLiteral("Skip")}, std::nullopt},
        nullptr);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QMessageBox *>(window); found && found->isVisible()) {
                box = found;
            }
        }
        return box != nullptr;
    }));
    testing::expectShownAsWritten(*box, hostileName);
    box->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isReady(); }));
}

TEST(MarkupInNames, ExtractSheetTitleAndTrashConfirmationShowTheNameAsWritten) {
    testing::Answers<std::optional<ExtractSheetChoice>> answers;
    AppSettings settings;
    settings.extractAfter.trashSource = true;
    ExtractSheetView view(hostileName.toStdString(), std::nullopt, settings, answers.finish(),
                          [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileName);
    testing::childWithText<QPushButton>(view, localized("extract.action"))->click();
    auto *question = view.findChild<QMessageBox *>(QStringLiteral("trashConfirmation"));
    ASSERT_NE(question, nullptr);
    testing::expectShownAsWritten(*question, hostileName);
    testing::keepRendering(view.grab().toImage(), "markup-extract-sheet");
    testing::keepRendering(question->grab().toImage(), "markup-trash-confirmation");
    question->reject();
}

} // namespace
} // namespace kestro
