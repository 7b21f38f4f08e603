/*
 * Opens sheets through their static present calls, drives each dialog by click, key or window
 * close, and checks the answer handed to the continuation. The sheet tests keep one order: start
 * the task, find the dialog by its title, act on it, then run the event loop until the answer is
 * set. An assertion on the dialog comes before any use of it, because the lookup can time out with
 * null.
 */
#include <optional>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Features/Compress/CompressSheet.h"
#include "Features/Extract/ExtractSheet.h"
#include "Features/Extract/ResultReportSheet.h"
#include "Features/Volumes/SplitSheet.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

// Polls the top-level widgets while the event loop runs, so a dialog that appears only after
// queued work is still found. The visibility check skips a hidden dialog with the same title.
// After 60 seconds without a match the result is null.
QDialog *promptTitled(const QString &title) {
    QDialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (auto *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title) {
                    found = dialog;
                }
            }
            return found != nullptr;
        },
        60000);
    return shown ? found : nullptr;
}

// A sheet that never answers, or answers twice, fails the test that reads its answer instead of ending the run.
TEST(SheetTestSupport, ReadingTheOnlyAnswerFailsUnlessThereIsExactlyOne) {
    for (const std::size_t count : {0U, 2U}) {
        testing::Answers<int> answers;
        for (std::size_t index = 0; index < count; ++index) {
            // Each finish call makes a new callback over the same list, so a count of 2 leaves two
            // answers of 7 and a count of 0 leaves none.
            answers.finish()(7);
        }
        EXPECT_NONFATAL_FAILURE(EXPECT_THROW(answers.only(), std::runtime_error), "expected one answer");
    }
}

TEST(SheetPresenters, TheExtractSheetAnswersThroughItsPrompt) {
    // The outer optional stays empty until the continuation runs; the inner one is the sheet's own
    // answer, where empty means that no choice was made.
    std::optional<std::optional<ExtractSheetChoice>> answer;
    auto task = ExtractSheet::present("a.zip", std::nullopt, AppSettings{}, nullptr)
                    .then([&](std::optional<ExtractSheetChoice> choice) { answer = choice; });
    QDialog *prompt = promptTitled(localized("extract.window.title"));
    ASSERT_NE(prompt, nullptr);
    testing::childWithText<QPushButton>(*prompt, localized("extract.action"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->value().destination, ExtractDestination::namedFolder());
}

TEST(SheetPresenters, AResultReportClosedByItsWindowAnswersDone) {
    JobResult result;
    result.failures = {{"a", ArchiveError::crcMismatch("a")}};
    std::optional<ResultReportChoice> answer;
    auto task =
        ResultReportSheet::present("a.zip", result, Url::fileUrl("/tmp", true), ResultReportKind::extract, nullptr)
            .then([&](ResultReportChoice choice) { answer = choice; });
    QDialog *prompt = promptTitled(localized("report.window.title"));
    ASSERT_NE(prompt, nullptr);
    // No button is pressed here, so the answer has to come from the closing of the window itself.
    prompt->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer, ResultReportChoice::done);
}

TEST(SheetPresenters, TheSplitAndCompressSheetsReadTheirInputsFromTheDisk) {
    const testing::ScratchFolder folder;
    folder.write("holiday.photos/a.txt", std::string(3000, 'x'));
    const Url photos = Url::fileUrl((folder / "holiday.photos").string(), true);
    const Url file = Url::fileUrl((folder / "holiday.photos/a.txt").string());

    std::optional<std::optional<SplitPlan>> plan;
    auto split = SplitSheet::present(file, 65536, nullptr).then([&](std::optional<SplitPlan> value) { plan = value; });
    QDialog *splitPrompt = promptTitled(localized("split.window.title"));
    ASSERT_NE(splitPrompt, nullptr);
    // The file holds 3000 bytes and a part 65536, so everything fits in one part and the label
    // names just a.txt.001.
    EXPECT_NE(
        testing::childWithText<QLabel>(*splitPrompt, localized("split.estimate.one %@", {std::string("a.txt.001")})),
        nullptr);
    // The key goes to the focused child if there is one, as real typing would, and otherwise to
    // the dialog.
    QTest::keyClick(splitPrompt->focusWidget() ? splitPrompt->focusWidget() : splitPrompt, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plan.has_value(); }, 60000));
    EXPECT_EQ(*plan, std::nullopt);

    std::optional<std::optional<CreateOptions>> options;
    auto compress = CompressSheet::present({photos}, AppSettings{}, IgnoreRules{}, std::nullopt, nullptr)
                        .then([&](std::optional<CreateOptions> value) { options = value; });
    QDialog *compressPrompt = promptTitled(localized("compress.window.title"));
    ASSERT_NE(compressPrompt, nullptr);
    testing::childWithText<QPushButton>(*compressPrompt, localized("compress.action"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return options.has_value(); }, 60000));
    // The folder name contains a dot, and .photos must survive as part of the name: the result is
    // holiday.photos.zip, not holiday.zip.
    EXPECT_EQ(options->value().fileName, "holiday.photos.zip");
}

} // namespace
} // namespace kestro
