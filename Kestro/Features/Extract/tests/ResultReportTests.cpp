/*
 * Checks the report shown after a job, layer by layer. ResultReportContent turns a JobResult into
 * rows, a title and diagnostics, ResultReportView shows them and answers with one
 * ResultReportChoice, and ResultReportSheet::present() puts the view in a window and delivers the
 * choice to a coroutine. Many tests share mixedResult(), and their expected counts, rows and
 * buttons follow from it, so a change there reaches far. The kind of report decides the wording
 * and which buttons exist.
 */
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Extract/ResultReportSheet.h"
#include "Features/Extract/ResultReportView.h"
#include "KestroCore/L10n.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using Row = ResultReportContent::Row;

// Subtitles show only the last part of this path, hence the “Out” in the expected texts.
const Url destination = Url::fileUrl("/home/me/Out", true);

// One result with every sort of row. a.txt is both failed and skipped, to show that an entry is
// reported once. Its checksum error is the failure that can be retried, while the unsupported
// method of b.txt cannot.
JobResult mixedResult() {
    JobResult result;
    result.succeededEntries = 3;
    result.failures = {{"a.txt", ArchiveError::crcMismatch("a.txt")},
                       {"b.txt", ArchiveError::unsupportedMethod("PPMd")}};
    result.skipped = {{"a.txt", EntrySkip::Reason::conflictSkipped}, {"c.txt", EntrySkip::Reason::unsafePath}};
    result.renamed = {{"d.txt", "d (1).txt"}};
    result.keptBeside = {{"docs", "docs (old)"}};
    return result;
}

TEST(ResultReportContent, ListsFailuresThenSkipsThenRenamesThenKeptItemsAndAFailedEntryOnce) {
    const ResultReportContent content("x.zip", mixedResult(), destination, ResultReportKind::extract);
    const auto rows = content.rows();
    std::vector<std::string> ids;
    for (const auto &row : rows) {
        ids.push_back(row.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"f:a.txt", "f:b.txt", "s:c.txt", "r:d.txt", "k:docs"}));
    EXPECT_EQ(rows[0].reason, ArchiveError::crcMismatch("a.txt").failureReason());
    EXPECT_FALSE(rows[0].isSkipped);
    EXPECT_EQ(rows[2].reason, L10n::string("report.skipped.unsafePath"));
    EXPECT_TRUE(rows[2].isSkipped);
    EXPECT_EQ(rows[3].reason, L10n::format("report.renamed %@", {std::string("d (1).txt")}));
    // A rename is not a failure, so it has no error to take diagnostics from.
    EXPECT_FALSE(rows[3].error.has_value());
    EXPECT_EQ(rows[4].reason, L10n::format("report.keptBeside %@", {std::string("docs (old)")}));
    // The comparison above would also hold if the translated text had lost its placeholder, so the
    // name is looked for by itself.
    EXPECT_NE(rows[4].reason.find("docs (old)"), std::string::npos);
    // Renames carry no diagnostics in their detail.
    EXPECT_EQ(ResultReportContent::detailMessage(rows[3]), rows[3].reason);
    // The detail of a failure joins reason, suggestion and diagnostics, with a blank line between
    // them.
    EXPECT_EQ(ResultReportContent::detailMessage(rows[0]),
              rows[0].reason + "\n\n" + rows[0].suggestion + "\n\n" + rows[0].error->diagnostics());
}

// The same result gives different numbers by kind: 4 problems for an extraction or a creation, but
// 2 for a test, while a batch title carries three numbers.
TEST(ResultReportContent, HeadersCountByKind) {
    const JobResult result = mixedResult();
    struct Case {
        ResultReportKind kind;
        std::string title;
        std::string subtitle;
    };
    const Case cases[] = {
        // Two failures, an unsafe path and an old item kept beside; the failed entry that was also skipped is one
        // problem.
        {ResultReportKind::extract,
         L10n::format("report.title.partial %@ %lld", {std::string("x.zip"), std::int64_t{4}}),
         L10n::format("report.subtitle.rest %@", {std::string("Out")})},
        // The same problems, the Task Center's count for the job.
        {ResultReportKind::create, L10n::format("report.title.create %@ %lld", {std::string("x.zip"), std::int64_t{4}}),
         L10n::string("report.subtitle.create")},
        {ResultReportKind::batch,
         L10n::format("report.title.batch %lld %lld %lld", {std::int64_t{3}, std::int64_t{5}, std::int64_t{2}}),
         L10n::string("report.subtitle.batch")},
        {ResultReportKind::test, L10n::format("report.title.test %@ %lld", {std::string("x.zip"), std::int64_t{2}}),
         L10n::string("report.subtitle.test")},
    };
    for (const auto &testCase : cases) {
        const ResultReportContent content("x.zip", result, destination, testCase.kind);
        EXPECT_EQ(content.title(), testCase.title);
        EXPECT_EQ(content.subtitle(), testCase.subtitle);
    }
}

// A report's title counts the problems the Task Center counts for the same job: the user's own skips are none, and
// renames are told as renames.
TEST(ResultReportContent, ATitleCountsTheJobsProblemsAsTheTaskCenterDoes) {
    // The format keys one kind of report uses, by what its title has to tell.
    struct Titles {
        ResultReportKind kind;
        const char *problems;
        const char *renamed;
        const char *clean;
    };
    // In order of precedence: any problem decides the title, renames are told only when there is
    // none, and the clean title is left for when there is neither.
    enum class Told { problems, renamed, clean };
    struct Case {
        const char *name;
        std::vector<EntrySkip> skipped;
        std::vector<EntryRename> renamed;
        Told told;
        std::int64_t count;
    };
    using enum EntrySkip::Reason;
    // In the last case two skips and a rename come together. The skip over a conflict does not
    // count and the unsafe path does, so the title tells 1 problem and leaves the rename out.
    const std::vector<Case> cases{
        {"every item renamed", {}, {{"a.txt", "a (1).txt"}, {"b.txt", "b (1).txt"}}, Told::renamed, 2},
        {"the user skipped one", {{"a.txt", conflictSkipped}, {"b.txt", userSkipped}}, {}, Told::clean, 0},
        {"one unsafe path among skips and renames",
         {{"a.txt", conflictSkipped}, {"c.txt", unsafePath}},
         {{"d.txt", "d 2.txt"}},
         Told::problems,
         1},
    };
    for (const Titles &titles : {
             Titles{ResultReportKind::extract, "report.title.partial %@ %lld", "report.title.renamed %@ %lld",
                    "report.title.extracted %@"},
             Titles{ResultReportKind::create, "report.title.create %@ %lld", "report.title.create.renamed %@ %lld",
                    "report.title.created %@"},
         }) {
        for (const auto &testCase : cases) {
            SCOPED_TRACE(std::string(titles.clean) + ": " + testCase.name);
            JobResult result;
            // Without an output, an extraction that skipped its items would be titled as skipped
            // altogether, and these titles would not be reached.
            result.outputURLs = {destination.appendingPathComponent("x", true)};
            result.skipped = testCase.skipped;
            result.renamed = testCase.renamed;
            const ResultReportContent content("x.zip", result, destination, titles.kind);
            const std::string archive = "x.zip";
            // The clean title takes only the archive's name, so the count of 0 in that case is not
            // used.
            const std::string expected =
                testCase.told == Told::problems  ? L10n::format(titles.problems, {archive, testCase.count})
                : testCase.told == Told::renamed ? L10n::format(titles.renamed, {archive, testCase.count})
                                                 : L10n::format(titles.clean, {archive});
            EXPECT_EQ(content.title(), expected);
        }
    }
}

// Whether anything was written is read from outputURLs and not from succeededEntries. That number
// stays 3 in both halves, and only the added URL turns the title from skipped into extracted.
TEST(ResultReportContent, AnExtractionWhoseEveryItemWasSkippedSaysNothingWasWritten) {
    JobResult result;
    result.succeededEntries = 3;
    result.skipped = {{"notes", EntrySkip::Reason::conflictSkipped}};
    const ResultReportContent nothing("notes.tar.gz", result, destination, ResultReportKind::extract);
    EXPECT_EQ(nothing.title(), L10n::format("report.title.skipped %@", {std::string("notes.tar.gz")}));
    EXPECT_EQ(nothing.subtitle(), L10n::format("report.subtitle.skipped %@", {std::string("Out")}));

    result.outputURLs = {destination.appendingPathComponent("notes", true)};
    const ResultReportContent some("notes.tar.gz", result, destination, ResultReportKind::extract);
    EXPECT_EQ(some.title(), L10n::format("report.title.extracted %@", {std::string("notes.tar.gz")}));
    EXPECT_EQ(some.subtitle(), L10n::format("report.subtitle.rest %@", {std::string("Out")}));
}

// Retry needs both an extraction and a failure worth repeating. The first result fails only with
// an unsupported method, which another attempt would not change. mixedResult() adds a checksum
// failure and gets the offer, but not when reported as a creation or a batch.
TEST(ResultReportContent, OffersRetryOnlyForRetryableExtractFailures) {
    JobResult notRetryable;
    notRetryable.failures = {{"b.txt", ArchiveError::unsupportedMethod("PPMd")}};
    notRetryable.skipped = {{"c.txt", EntrySkip::Reason::userSkipped}};
    EXPECT_FALSE(ResultReportContent("x", notRetryable, destination, ResultReportKind::extract).offersRetry());
    EXPECT_TRUE(ResultReportContent("x", mixedResult(), destination, ResultReportKind::extract).offersRetry());
    EXPECT_FALSE(ResultReportContent("x", mixedResult(), destination, ResultReportKind::create).offersRetry());
    EXPECT_FALSE(ResultReportContent("x", mixedResult(), destination, ResultReportKind::batch).offersRetry());
}

// No failures gives an empty string. Otherwise the lines follow the order of the failures with no
// line break at the end, and skips, renames and kept items add nothing.
TEST(ResultReportContent, DiagnosticsHoldOneLinePerFailure) {
    EXPECT_EQ(ResultReportContent("x", JobResult{}, destination, ResultReportKind::extract).diagnosticsText(), "");
    const JobResult result = mixedResult();
    EXPECT_EQ(ResultReportContent("x", result, destination, ResultReportKind::extract).diagnosticsText(),
              "a.txt: " + result.failures[0].error.diagnostics() +
                  "\nb.txt: " + result.failures[1].error.diagnostics());
}

// Done is clicked after each button, Done itself included. The recorder must still hold just the
// first choice, so a report that has answered ignores later clicks.
TEST(ResultReportView, EachFinishingButtonAnswersOnce) {
    struct Case {
        std::string key;
        ResultReportChoice choice;
    };
    for (const auto &[key, choice] :
         {Case{"common.done", ResultReportChoice::done}, Case{"common.showInFinder", ResultReportChoice::showInFinder},
          Case{"report.action.retry", ResultReportChoice::retryFailed}}) {
        testing::Answers<ResultReportChoice> answers;
        ResultReportView view("x.zip", mixedResult(), destination, ResultReportKind::extract, answers.finish());
        testing::showActive(view);
        testing::childWithText(view, localized(key))->click();
        testing::childWithText(view, localized("common.done"))->click();
        EXPECT_EQ(answers.only(), choice) << key;
    }
}

// Every button the report shows acts: a test has no output to show and nothing to retry.
TEST(ResultReportView, ShowsOnlyTheButtonsThatActForItsKind) {
    struct Case {
        ResultReportKind kind;
        bool reveal;
        bool retry;
    };
    // The result holds a failure that can be retried, so a missing Retry button comes from the
    // kind of report and not from the data.
    for (const auto &c : {Case{ResultReportKind::extract, true, true}, Case{ResultReportKind::create, true, false},
                          Case{ResultReportKind::batch, true, false}, Case{ResultReportKind::test, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The view is not shown, since the question is whether a button was created at all.
        ResultReportView view("x.zip", mixedResult(), destination, c.kind, [](auto) {});
        EXPECT_EQ(testing::childWithText(view, localized("common.showInFinder")) != nullptr, c.reveal);
        EXPECT_EQ(testing::childWithText(view, localized("report.action.retry")) != nullptr, c.retry);
        EXPECT_NE(testing::childWithText(view, localized("common.done")), nullptr);
    }
}

// The keys go to the view itself and not to a button, so Escape, Return and Ctrl+R must work as
// shortcuts of the whole report.
TEST(ResultReportView, KeysAnswerDoneAndRetryWithoutAClick) {
    for (const auto &[key, choice] : {std::pair{QKeySequence(Qt::Key_Escape), ResultReportChoice::done},
                                      {QKeySequence(Qt::Key_Return), ResultReportChoice::done},
                                      {QKeySequence(Qt::CTRL | Qt::Key_R), ResultReportChoice::retryFailed}}) {
        testing::Answers<ResultReportChoice> answers;
        ResultReportView view("x.zip", mixedResult(), destination, ResultReportKind::extract, answers.finish());
        testing::showActive(view);
        QTest::keySequence(&view, key);
        EXPECT_EQ(answers.only(), choice);
    }
}

// Return presses the focused button, and on a row opens that row; it answers done only from elsewhere.
TEST(ResultReportView, ReturnPressesTheFocusedButtonAndOpensTheCurrentRow) {
    for (const auto &[key, choice] : {std::pair{std::string("common.showInFinder"), ResultReportChoice::showInFinder},
                                      {"report.action.retry", ResultReportChoice::retryFailed}}) {
        testing::Answers<ResultReportChoice> answers;
        ResultReportView view("x.zip", mixedResult(), destination, ResultReportKind::extract, answers.finish());
        testing::showActive(view);
        // The choices tried here are not Done, so a Return that went past the focused button to
        // the default would be noticed.
        testing::childWithText(view, localized(key))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(answers.only(), choice) << key;
    }

    testing::Answers<ResultReportChoice> answers;
    ResultReportView view("x.zip", mixedResult(), destination, ResultReportKind::extract, answers.finish());
    testing::showActive(view);
    auto *table = view.findChild<QTableWidget *>();
    table->setFocus();
    // Down then moves from row 0 to row 1. Expecting the second row's name shows that Return opens
    // the current row and not simply the first.
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Return);
    // detail() has a value only while a row's detail is open.
    ASSERT_TRUE(view.detail().has_value());
    EXPECT_EQ(view.detail()->name, table->item(1, 0)->text().toStdString());
    // Opening a detail is not an answer, so the report stays open behind it.
    EXPECT_TRUE(answers.given.empty());
    view.findChild<QMessageBox *>(QStringLiteral("detail"))->reject();
}

// Gives a.txt a second failure, so rows 0 and 2 share the id f:a.txt but have different errors.
// Opening row 2 shows the checksum error of row 0, because a detail is looked up by id and the
// first match is taken.
TEST(ResultReportView, CopiesDiagnosticsAndOpensTheFirstRowOfAnId) {
    JobResult result = mixedResult();
    result.failures.push_back({"a.txt", ArchiveError::fileBusy("a.txt")});
    testing::Answers<ResultReportChoice> answers;
    ResultReportView view("x.zip", result, destination, ResultReportKind::create, answers.finish());
    testing::showActive(view);
    EXPECT_EQ(testing::childWithText(view, localized("report.action.retry")), nullptr);
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        // Lets the view take on the new appearance before it is captured.
        QCoreApplication::processEvents();
        testing::keepRendering(view.grab().toImage(), mode == AppearanceMode::light ? "result-report-create-light"
                                                                                    : "result-report-create-dark");
    }

    // No row has been selected, so the copy covers the diagnostics of all failures.
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              ResultReportContent("x.zip", result, destination, ResultReportKind::create).diagnosticsText());

    auto *table = view.findChild<QTableWidget *>();
    // Three failures, the unsafe path, the rename and the kept item. The skip of a.txt is left out
    // again.
    EXPECT_EQ(table->rowCount(), 6);
    Q_EMIT table->cellDoubleClicked(2, 0);
    ASSERT_TRUE(view.detail().has_value());
    EXPECT_EQ(view.detail()->error, ArchiveError::crcMismatch("a.txt"));
    auto *alert = view.findChild<QMessageBox *>(QStringLiteral("detail"));
    ASSERT_NE(alert, nullptr);
    // Closing the alert must clear detail() but not answer the report.
    alert->reject();
    EXPECT_FALSE(view.detail().has_value());
    EXPECT_TRUE(answers.given.empty());
}

// The report's window opens showing its buttons and whole reasons, and the next report opens at the size the user
// gave the last one.
TEST(ResultReportSheet, OpensShowingItsRowsAndButtonsAndKeepsTheSizeTheUserGaveIt) {
    // Starts the sheet in a coroutine and returns its view once it is on screen. choice is held by
    // reference and written when the report is answered, which is after this lambda has returned,
    // so the caller's variable must live until then. That is why the test waits for each choice
    // before it goes on or ends.
    const auto present = [](std::optional<ResultReportChoice> &choice) -> ResultReportView * {
        spawnOnMain([&choice]() -> QCoro::Task<> {
            choice = co_await ResultReportSheet::present("photos.zip", mixedResult(), destination,
                                                         ResultReportKind::extract, nullptr);
        });
        ResultReportView *view = nullptr;
        // The result of the wait is dropped because callers check the pointer, which stays null
        // after a timeout.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    // The visibility check keeps an earlier report that is already hidden from
                    // being taken for the new one.
                    if (auto *found = top->findChild<ResultReportView *>(); found != nullptr && found->isVisible()) {
                        view = found;
                    }
                }
                return view != nullptr;
            },
            60000));
        return view;
    };
    std::optional<ResultReportChoice> first;
    ResultReportView *view = present(first);
    ASSERT_NE(view, nullptr);
    QWidget *window = view->window();
    // Layout has to settle before positions and sizes are measured.
    QCoreApplication::processEvents();
    for (const QPushButton *button : view->findChildren<QPushButton *>()) {
        // The button's rectangle is moved into window coordinates, and contains() wants all of it
        // inside, so a button cut off at an edge fails.
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size())))
            << button->text().toStdString() << " in a window of " << window->width() << " x " << window->height();
    }
    // A skip's reason fits its column on one line; longer texts wrap in rows tall enough for them.
    const auto *table = view->findChild<QTableWidget *>();
    // Qt's common style pads item text on each side by the focus frame margin plus one pixel. With
    // a margin of 2 that makes 2 * (2 + 1) = 6 pixels in all.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const QString skipped = QString::fromStdString(L10n::string("report.skipped.conflictSkipped"));
    EXPECT_LE(table->fontMetrics().horizontalAdvance(skipped) + margins, table->columnWidth(1));
    for (int row = 0; row < table->rowCount(); ++row) {
        // QTableView makes sizeHintForRow() protected, while its base class has it public. The
        // call is virtual, so the table's own version still runs through the cast.
        EXPECT_GE(table->rowHeight(row), static_cast<const QAbstractItemView *>(table)->sizeHintForRow(row))
            << table->item(row, 1)->text().toStdString();
    }

    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        testing::keepRendering(window->grab().toImage(), mode == AppearanceMode::light ? "result-report-window-light"
                                                                                       : "result-report-window-dark");
    }
    // Stands in for the user dragging the window. Events are processed before Done is clicked, so
    // the new size has taken effect by the time the report closes.
    window->resize(520, 380);
    QCoreApplication::processEvents();
    testing::childWithText<QPushButton>(*view, localized("common.done"))->click();
    // The choice arrives through the coroutine and not within the click. Waiting for it makes sure
    // the first sheet has finished before the second opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 60000));

    // Return, as the sheet opens, is Done: not a row's detail.
    std::optional<ResultReportChoice> second;
    ResultReportView *next = present(second);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->window()->size(), QSize(520, 380));
    // Asked of the window, focusWidget() names the widget that has the focus or would get it on
    // activation. The key therefore goes where a user's would, even if the window is not active.
    QWidget *focus = next->window()->focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(next->detail().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 60000));
    EXPECT_EQ(second, ResultReportChoice::done);
}

// These kinds differ in their buttons: the extraction shows Retry and the button that reveals the
// output, the test only Done.
TEST(ResultReportView, RendersInLightAndDark) {
    for (const auto &[kind, name] : {std::pair{ResultReportKind::extract, QStringLiteral("result-report")},
                                     {ResultReportKind::test, QStringLiteral("result-report-test")}}) {
        ResultReportView view("photos.zip", mixedResult(), destination, kind, [](auto) {});
        testing::expectRendered(view, name);
    }
}

} // namespace
} // namespace kestro
