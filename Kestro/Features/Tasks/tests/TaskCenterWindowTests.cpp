/*
 * Drives a real Task Center window over a history the test fills by hand, and checks what the
 * window shows and which requests it passes on. Records go into the store, the model and the
 * window follow it, and simulated keys, clicks and menu choices come back as entries in the fake
 * actions, which the tests compare. Model, processor presenter and settings are shared by every
 * window a test builds, so a second window meets the same selection and saved frame. Tests that
 * send keys or read the focus first wait until the window is exposed or active. Several tests also
 * keep renderings of the window.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeTaskActions.h"
#include "Features/Tasks/TaskCenterBottomBar.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "Features/Tasks/TaskCenterView.h"
#include "Features/Tasks/TaskCenterWindow.h"
#include "Features/Tasks/TaskTableModel.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Shared/Components/CoreLoadView.h"
#include "TaskCenterRendering.h"
#include "TaskCenterTestSupport.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::FakeTaskActions;

// Counters that advance evenly, so every interval reads as a half-busy machine.
struct SteadyCounters {
    // Two entries of busy and idle ticks, all starting from zero; only the differences between two
    // reads matter for a load.
    CPUTimeSnapshot snapshot{{0, 0}, {0, 0}, 0, Date{}};
    // Each read moves on by one interval of 500 ms, however much real time has passed. An entry
    // gains 50 busy and 50 idle ticks, so 50 of 100 reads as one half, and the app gains 0.5 s of
    // processor time in the same 0.5 s.
    std::optional<CPUTimeSnapshot> read() {
        for (auto &ticks : snapshot.busyTicks) {
            ticks += 50;
        }
        for (auto &ticks : snapshot.idleTicks) {
            ticks += 50;
        }
        snapshot.appSeconds += 0.5;
        snapshot.time += 500ms;
        return snapshot;
    }
};

// The order of the members matters. The history is a base and so exists before the actions and the
// model that refer to it, and the window comes last because it refers to the model, the presenter
// and the settings. Destruction runs the other way, so the window goes first, while all it uses is
// still alive.
struct TaskCenterWindowTest : ::testing::Test, testing::TaskHistoryFixture {
    FakeTaskActions actions{tasks};
    TaskCenterModel model{tasks, actions};
    std::shared_ptr<SteadyCounters> counters = std::make_shared<SteadyCounters>();
    // The callback holds its own share of the counters, so they live as long as the presenter can
    // call it.
    CPUMonitorPresenter cpu{[counters = counters] { return counters->read(); }};
    QTemporaryDir settingsFolder;
    // The settings live in a temporary folder, so a test neither reads nor changes the user's own.
    // They are declared after the folder and so are destroyed, writing what is pending, before the
    // folder is removed.
    QSettings settings{settingsFolder.filePath("kestro.conf"), QSettings::IniFormat};
    // Held by pointer so that a test can destroy the window halfway and look at what it left in
    // the settings.
    std::unique_ptr<TaskCenterWindow> window = std::make_unique<TaskCenterWindow>(model, &cpu, settings);

    TaskCenterView &view() const { return *window->view(); }
    QTableView &table() const { return *view().table(); }
    // Finds an action by its localised text, since the list is searched by what the user reads.
    // The list may hold null entries, which are passed over. An unknown key throws, which fails
    // the test at once instead of handing back a reference to nothing.
    QAction &toolbarAction(const char *key) const {
        for (auto *action : view().toolbarActions()) {
            if (action != nullptr && action->text().toStdString() == L10n::string(key)) {
                return *action;
            }
        }
        throw std::logic_error(key);
    }
    // The point is in viewport coordinates, as visualRect gives them, so mouse events must go to
    // the viewport and not to the table.
    QPoint rowPosition(int row) const { return table().visualRect(table().model()->index(row, 0)).center(); }
    QString countsText() const { return view().bottomBar()->findChild<QLabel *>("tasks.counts")->text(); }
    // Asks whether the view would be visible if the window were, so the answer does not depend on
    // the window being on screen.
    bool loadShown() const {
        return view().bottomBar()->findChild<CoreLoadView *>("tasks.load")->isVisibleTo(window.get());
    }
};

TEST_F(TaskCenterWindowTest, EmptyHistoryShowsTheEmptyStateZeroCountsAndNoEnabledAction) {
    window->showWindow();
    auto *stack = view().findChild<QStackedWidget *>();
    EXPECT_NE(stack->currentWidget(), &table());
    EXPECT_EQ(countsText().toStdString(),
              L10n::format("tasks.counts %lld %lld %lld", {std::int64_t{0}, std::int64_t{0}, std::int64_t{0}}));
    for (auto *action : view().toolbarActions()) {
        if (action != nullptr) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }

    // Taken before the first record is added, because the next step replaces the empty page by the
    // table.
    testing::keepRendering(window->grab().toImage(), "tasks-empty");

    // The test runs no event loop between this add and the checks, so the page and the action must
    // follow the store's change at once.
    add(TaskState::finished());
    EXPECT_EQ(stack->currentWidget(), &table());
    EXPECT_TRUE(toolbarAction("tasks.action.clearFinished").isEnabled());
}

// The cells are read by row in the order of adding: 0 is measured, 1 unmeasured, 2 waiting and 3
// failed.
TEST_F(TaskCenterWindowTest, TableCellsCarryTheStateHelpAndTheKindOfProgress) {
    const auto measured = add(TaskState::running(), "measured");
    tasks.setProgress(measured.id, {.completedBytes = 5, .totalBytes = 20});
    add(TaskState::running(), "unmeasured");
    add(TaskState::queued(), "waiting");
    const auto failed = add(TaskState::running(), "failed");
    tasks.finish(failed.id, TaskState::failed("The disk is full."));
    const auto *rows = table().model();
    const auto cell = [&](int row, int column, int role) { return rows->index(row, column).data(role); };

    // 5 of 20 bytes gives the fraction 0.25. A running job without a report has no fraction to
    // show, so its cell is indeterminate and has no text, while a queued one shows a dash and no
    // moving bar.
    EXPECT_DOUBLE_EQ(cell(0, TaskTableModel::progress, TaskTableModel::FractionRole).toDouble(), 0.25);
    EXPECT_TRUE(cell(1, TaskTableModel::progress, TaskTableModel::IndeterminateRole).toBool());
    EXPECT_FALSE(cell(1, TaskTableModel::progress, Qt::DisplayRole).isValid());
    EXPECT_EQ(cell(2, TaskTableModel::progress, Qt::DisplayRole).toString(), QString("\u2014"));
    EXPECT_FALSE(cell(2, TaskTableModel::progress, TaskTableModel::IndeterminateRole).toBool());

    EXPECT_EQ(cell(3, TaskTableModel::status, Qt::DisplayRole).toString().toStdString(),
              L10n::string("tasks.status.failed"));
    EXPECT_EQ(cell(3, TaskTableModel::status, Qt::ToolTipRole).toString(), "The disk is full.");
    // The status help belongs to the failed row alone; rows 0 to 2 must have none.
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(cell(row, TaskTableModel::status, Qt::ToolTipRole).toString().isEmpty());
    }
    EXPECT_EQ(cell(1, TaskTableModel::name, Qt::ToolTipRole).toString(), "unmeasured");
}

// A job that met damaged or skipped items, or kept an old item beside its replacement, ends finished; its label says
// how many problems it met and its help names every item kept beside. A job that wrote nothing (every item skipped,
// or cancelled at a question after reading it all) claims no figure of work.
TEST_F(TaskCenterWindowTest, AnEndedJobSaysWhatItWrote) {
    const auto clean = add(TaskState::running(), "clean");
    tasks.finish(clean.id, TaskState::finished(), JobResult{});
    const auto damaged = add(TaskState::running(), "damaged");
    JobResult withProblems;
    // One failure and one item kept beside make the two problems expected below. Counting the
    // user's skip as well would give three.
    withProblems.failures = {EntryFailure{"a", ArchiveError::damaged(DamageReason::truncated)}};
    withProblems.skipped = {EntrySkip{"b", EntrySkip::Reason::userSkipped}};
    withProblems.keptBeside = {{"docs", "docs (old)"}};
    tasks.finish(damaged.id, TaskState::finished(), withProblems);
    const auto kept = add(TaskState::running(), "kept");
    JobResult renamed;
    renamed.renamed = {{"c", "c 2"}, {"d", "d 2"}};
    tasks.finish(kept.id, TaskState::finished(), renamed);
    const auto keptOnly = add(TaskState::running(), "kept only");
    JobResult keptBeside;
    keptBeside.keptBeside = {{"docs", "docs (old)"}};
    tasks.finish(keptOnly.id, TaskState::finished(), keptBeside);
    const auto declined = add(TaskState::running(), "declined");
    tasks.setProgress(declined.id, {.completedBytes = 502'000, .totalBytes = 502'000});
    // The result reports 3 entries and 502,000 bytes next to a conflict skip, yet the row must
    // read as skipped and show no processed bytes. A label drawn from the byte count alone would
    // claim work here.
    JobResult allSkipped;
    allSkipped.succeededEntries = 3;
    allSkipped.bytesWritten = 502'000;
    allSkipped.skipped = {EntrySkip{"notes", EntrySkip::Reason::conflictSkipped}};
    tasks.finish(declined.id, TaskState::finished(), allSkipped);
    // Cancelled after its progress reached 502,000 of 502,000 bytes and ended without a result, so
    // full progress alone must not pass for written data.
    const auto cancelled = add(TaskState::running(), "cancelled");
    tasks.setProgress(cancelled.id, {.completedBytes = 502'000, .totalBytes = 502'000});
    tasks.finish(cancelled.id, TaskState::cancelled());
    const auto *rows = table().model();
    // Looks rows up by name, so the checks do not rest on the row order. An unknown name gives -1
    // and with it an invalid index, whose data is empty and reads as false. The text checks on the
    // same row are therefore what prove that it was found.
    const auto rowOf = [&](const char *name) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, TaskTableModel::name).data().toString() == name) {
                return row;
            }
        }
        return -1;
    };
    const auto status = [&](const char *name, int role) {
        return rows->index(rowOf(name), TaskTableModel::status).data(role);
    };
    // The user's own skip is no problem; an old item kept beside is; renames are told as renames.
    EXPECT_EQ(status("damaged", Qt::DisplayRole).toString(), "2 problems");
    EXPECT_EQ(status("kept", Qt::DisplayRole).toString(), "2 renamed");
    EXPECT_FALSE(status("kept", TaskTableModel::ProblemsRole).toBool());
    EXPECT_TRUE(status("damaged", TaskTableModel::ProblemsRole).toBool());
    const auto keptLine = L10n::format("tasks.status.keptBeside %@", {std::string("docs (old)")});
    // Each problem is told for what it is: one damaged item, one old item kept beside.
    EXPECT_EQ(status("damaged", Qt::ToolTipRole).toString().toStdString(),
              L10n::format("tasks.status.problems.help %lld", {1}) + "\n" + keptLine);
    EXPECT_EQ(status("kept only", Qt::DisplayRole).toString(), "1 problem");
    EXPECT_EQ(status("kept only", Qt::ToolTipRole).toString().toStdString(), keptLine);
    EXPECT_EQ(status("clean", Qt::DisplayRole).toString().toStdString(), L10n::string("tasks.status.finished"));
    EXPECT_FALSE(status("clean", TaskTableModel::ProblemsRole).toBool());
    EXPECT_EQ(status("declined", Qt::DisplayRole).toString().toStdString(), L10n::string("tasks.status.skipped"));
    EXPECT_EQ(status("declined", Qt::ToolTipRole).toString().toStdString(), L10n::string("tasks.status.skipped.help"));
    // Both rows drop the fraction and the processed figure but keep the total, since the size of
    // the job is still known.
    for (const char *wroteNothing : {"declined", "cancelled"}) {
        SCOPED_TRACE(wroteNothing);
        const auto cell = [&](int column, int role) { return rows->index(rowOf(wroteNothing), column).data(role); };
        EXPECT_FALSE(cell(TaskTableModel::progress, TaskTableModel::FractionRole).isValid());
        EXPECT_EQ(cell(TaskTableModel::processed, Qt::DisplayRole).toString(), QString("\u2014"));
        EXPECT_EQ(cell(TaskTableModel::total, Qt::DisplayRole).toString().toStdString(),
                  ByteCountFormatter::fileStyle(502'000));
    }
    window->showWindow();
    for (const auto &[mode, name] : {std::pair{AppearanceMode::light, "tasks-problems-light"},
                                     std::pair{AppearanceMode::dark, "tasks-problems-dark"}}) {
        // The scope lasts for one pass of the loop. Pending events are handled before the grab, so
        // that changes queued by the switch of appearance reach the widgets first.
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QString::fromLatin1(name));
    }
}

TEST_F(TaskCenterWindowTest, ContextMenuActsOnTheClickedRowOrTheSelection) {
    const auto running = add(TaskState::running());
    const auto finished = add(TaskState::finished());
    window->showWindow();
    model.setSelection({running.id});
    ASSERT_EQ(table().selectionModel()->selectedRows().size(), 1);

    // The caller owns the menu that makeContextMenu returns. With reset below, the new menu is
    // built before the old one is deleted.
    std::unique_ptr<QMenu> menu(view().makeContextMenu(rowPosition(1)));
    EXPECT_EQ(model.selection(), TaskCenterModel::Selection{finished.id}) << "an unselected row becomes the selection";
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), 1);

    // Five pixels above the lower edge of the viewport lies below both rows, so the click meets no
    // row. The selection is cleared, and no entry may stay enabled without a job to act on.
    menu.reset(view().makeContextMenu(QPoint(5, table().viewport()->height() - 5)));
    EXPECT_TRUE(model.selection().empty());
    for (auto *item : menu->actions()) {
        EXPECT_TRUE(item->isSeparator() || !item->isEnabled()) << item->text().toStdString();
    }

    model.setSelection({running.id, finished.id});
    menu.reset(view().makeContextMenu(rowPosition(0)));
    EXPECT_EQ(model.selection().size(), 2U) << "a selected row keeps the whole selection";
    const auto remove = menu->actions().back();
    EXPECT_EQ(remove->text().toStdString(), L10n::string("tasks.action.remove"));
    // Both jobs are selected, but only the finished one goes: removing must leave a running job in
    // the history.
    remove->trigger();
    ASSERT_EQ(tasks.records().size(), 1U);
    EXPECT_EQ(tasks.records()[0].id, running.id);
}

TEST_F(TaskCenterWindowTest, KeyboardShortcutsDriveTheSelectedJobs) {
    const auto running = add(TaskState::running());
    const auto paused = add(TaskState::paused());
    auto failed = add(TaskState::failed("x"));
    failed.payload = testPayload();
    failed.outputURLs = {Url::fileUrl("/out/a")};
    // Adds the record again under the same id, now with a payload and an output, so that the retry
    // and reveal keys below have something to work on.
    add(failed);
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    table().setFocus();
    // A mixed selection makes Space choose: while one selected job is paused it resumes, and it
    // touches only the paused one. With both running, the next press pauses the two.
    model.setSelection({running.id, paused.id});

    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(actions.resumed, std::vector<Uuid>{paused.id});
    EXPECT_TRUE(actions.paused.empty());
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(actions.paused.size(), 2U) << "the resumed job runs at once, so both pause";

    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(actions.cancelled.size(), 2U);

    model.setSelection({failed.id});
    QTest::keyClick(&table(), Qt::Key_R, Qt::ControlModifier);
    // The retry is waited for, as it need not have started when the key press returns. The wait
    // ends as soon as the condition holds; 30 seconds is only the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.retried.size() == 1; }, 30000));
    EXPECT_EQ(actions.retried[0].second, window.get()) << "the retried job's sheets attach to the Task Center";
    // Lets the open retry end, and the wait that follows makes sure none is left open before the
    // test goes on.
    Q_EMIT actions.finishOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));
    QTest::keyClick(&table(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{{Url::fileUrl("/out/a")}})
        << "revealing lists the outputs of any state";
}

// With nothing selected no action is offered, also for a lone job, and Delete cancels nothing; the footer counts a
// paused job among the running ones.
TEST_F(TaskCenterWindowTest, NothingSelectedOffersNoActionAndPausedJobsAreCountedApart) {
    const auto job = add(TaskState::running());
    add(TaskState::finished());
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    model.setSelection({});
    for (const char *key : {"tasks.action.pause", "tasks.action.resume", "tasks.action.cancel", "tasks.action.retry",
                            "tasks.action.reveal"}) {
        EXPECT_FALSE(toolbarAction(key).isEnabled()) << key;
    }
    // Delete is sent to the table and to the bottom bar, so the key is tried with the focus inside
    // the list and outside it.
    for (QWidget *focused : {static_cast<QWidget *>(&table()), static_cast<QWidget *>(view().bottomBar())}) {
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Delete);
    }
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_TRUE(actions.cancelled.empty());
    EXPECT_TRUE(actions.paused.empty());

    // Pausing the only running job switches the footer to the text with four counts. The running
    // count falls to 0, the paused job is the 1 in second place, and the finished record is the 1
    // at the end.
    tasks.setState(job.id, TaskState::paused());
    EXPECT_EQ(countsText().toStdString(),
              L10n::format("tasks.counts.paused %lld %lld %lld %lld",
                           {std::int64_t{0}, std::int64_t{1}, std::int64_t{0}, std::int64_t{1}}))
        << "a paused job is not counted as running";
}

// A selected running row keeps its status readable, and a fast job's speed fits its column.
TEST_F(TaskCenterWindowTest, ASelectedRunningRowShowsItsStatusAndTheSpeedIsNotCut) {
    const auto job = add(TaskState::running());
    // From 0 to 888.8 MB in one second gives a speed of 888.8 MB/s, a long text for the width
    // check at the end.
    report(job.id, 0, 888'800'000, 4'000'000'000);
    window->showWindow();
    // The window must be active and not just exposed, because the pixels are compared with the
    // palette's Active group, and an inactive window may draw its selection in other colours.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    model.setSelection({job.id});
    QCoreApplication::processEvents();

    const QRect statusCell = table().visualRect(table().model()->index(0, TaskTableModel::status));
    const QImage cells = table().viewport()->grab(statusCell).toImage();
    const QColor text = table().palette().color(QPalette::Active, QPalette::HighlightedText);
    int textPixels = 0;
    // The loops run over the image's own size, which is in device pixels and can be larger than
    // the cell's rectangle on a scaled display.
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            // A pixel counts as text when its three channel differences add up to less than 60,
            // which lets in slightly blended edges. Against white, 240 in each channel differs by
            // 45 and counts, while 235 differs by 60 and does not.
            const QColor pixel = cells.pixelColor(x, y);
            if (std::abs(pixel.red() - text.red()) + std::abs(pixel.green() - text.green()) +
                    std::abs(pixel.blue() - text.blue()) <
                60) {
                ++textPixels;
            }
        }
    }
    EXPECT_GT(textPixels, 10) << "the status is drawn in the selection's text colour";
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        testing::keepRendering(window->grab().toImage(),
                               mode == AppearanceMode::light ? "tasks-selected-light" : "tasks-selected-dark");
    }

    const QString speed = table().model()->index(0, TaskTableModel::speed).data().toString();
    // An empty text has no width and would pass the check below without proving anything.
    ASSERT_FALSE(speed.isEmpty());
    // Item views keep the focus frame margin plus one pixel free on each side of a text, so a
    // margin of 2 costs 6 pixels of the column in all.
    const int margins = 2 * (table().style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table()) + 1);
    EXPECT_LE(table().fontMetrics().horizontalAdvance(speed) + margins,
              table().horizontalHeader()->sectionSize(TaskTableModel::speed))
        << speed.toStdString();
}

// Space and Return act on the table's rows only while the table has the focus; elsewhere they press the focused
// control as in any window.
TEST_F(TaskCenterWindowTest, ReturnOpensTheCurrentRowAndSpaceLeavesOtherControlsAlone) {
    auto finished = add(TaskState::finished());
    finished.destination = Url::fileUrl("/dest", true);
    add(finished);
    const auto paused = add(TaskState::paused());
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    table().setFocus();
    // Return is pressed on every row, the paused one included, and exactly one folder may be
    // revealed: the finished record's destination.
    for (int row = 0; row < table().model()->rowCount(); ++row) {
        table().setCurrentIndex(table().model()->index(row, 0));
        QTest::keyClick(&table(), Qt::Key_Return);
    }
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{{Url::fileUrl("/dest", true)}});

    // Set anew because moving the current row in the loop may have changed the selection. With the
    // paused job selected, a Space that strayed to the table would show up as a resume.
    model.setSelection({paused.id});
    auto *picker = view().bottomBar()->completionPicker();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    EXPECT_TRUE(actions.resumed.empty()) << "Space belongs to the focused picker";
    // Space may have opened the picker's list, and an open popup would keep the keyboard from the
    // table.
    picker->hidePopup();
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(actions.resumed, std::vector<Uuid>{paused.id});
}

// Opening the window puts the focus on the table with a current row, also when the focus was elsewhere when it was
// last closed: Space chooses that row, as in any list, and then pauses and resumes it.
TEST_F(TaskCenterWindowTest, OpeningPutsTheFocusWhereSpaceChoosesTheRowThenPausesAndResumes) {
    const auto job = add(TaskState::running());
    // The first pass needs two presses, one to choose the row and one to pause it. The selection
    // outlives closing, so on the second pass a single press resumes the job. That leaves exactly
    // one pause and one resume at the end.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "first opening");
        if (reopened) {
            // Moves the focus away before closing, so the second pass shows that opening sets it
            // on the table and does not merely find it there.
            view().bottomBar()->completionPicker()->setFocus();
            window->close();
        }
        window->showWindow();
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // checks below have to wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(QApplication::focusWidget(), &table());
        EXPECT_TRUE(table().currentIndex().isValid());
        if (!reopened) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            EXPECT_EQ(model.selection(), TaskCenterModel::Selection{job.id});
            EXPECT_TRUE(actions.paused.empty()) << "nothing was chosen to pause";
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    EXPECT_EQ(actions.paused, std::vector<Uuid>{job.id});
    EXPECT_EQ(actions.resumed, std::vector<Uuid>{job.id});
}

TEST_F(TaskCenterWindowTest, ShowingTheWindowRestoresItWhenMinimised) {
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    // The second call must clear the minimised state, not just make the window visible.
    window->showWindow();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(TaskCenterWindowTest, ProcessorLoadShowsOnlyWhileJobsRun) {
    const auto running = add(TaskState::running());
    // The spy is connected before the presenter starts, so the first sample cannot be missed.
    QSignalSpy samples(&cpu, &CPUMonitorPresenter::latestChanged);
    cpu.start();
    ASSERT_TRUE(samples.wait(10000));
    window->showWindow();
    EXPECT_TRUE(loadShown());

    // The presenter is still running and still has its sample, so the view can only be hidden
    // because no job is left.
    tasks.finish(running.id, TaskState::finished());
    EXPECT_FALSE(loadShown()) << "a held sample is not shown once no job runs";
    cpu.stop();
}

TEST_F(TaskCenterWindowTest, QueueCompletionPickerFollowsTheSharedChoice) {
    auto *picker = view().bottomBar()->completionPicker();
    // Two choices are set at once, and the picker, which shows a single entry, must name the
    // quitting.
    actions.setQueueCompletion({.notify = true, .quit = true});
    EXPECT_EQ(picker->currentText().toStdString(), L10n::string("tasks.after.quit"));

    const int sound = picker->findText(QString::fromStdString(L10n::string("tasks.after.sound")));
    picker->setCurrentIndex(sound);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it. The choice replaces the earlier one as a whole: notify and quit must be
    // off afterwards.
    Q_EMIT picker->activated(sound);
    EXPECT_EQ(actions.completion, (PostActions{.playSound = true}));

    actions.setQueueCompletion({});
    EXPECT_EQ(picker->currentText().toStdString(), L10n::string("tasks.after.none")) << "reset after it ran";
}

TEST_F(TaskCenterWindowTest, DoubleClickOpensTheRecord) {
    auto finished = add(TaskState::finished());
    finished.destination = Url::fileUrl("/dest", true);
    // Row 0 is expected to open the destination set here, so adding under a known id must update
    // the record already listed.
    add(finished);
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const auto position = rowPosition(0);
    // A double click starts with a press, as it does on a real display.
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, position);
    QTest::mouseDClick(table().viewport(), Qt::LeftButton, {}, position);
    // One entry for the whole sequence means that the single click before did not open the record
    // as well.
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{{Url::fileUrl("/dest", true)}});
}

TEST_F(TaskCenterWindowTest, ClosingHidesTheWindowAndKeepsFrameAndSelection) {
    const auto running = add(TaskState::running());
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_GE(window->width(), 640);
    model.setSelection({running.id});
    // A size of the test's own, so that a match after reopening cannot come from the default size.
    window->resize(900, 500);
    const auto size = window->size();

    window->close();
    EXPECT_FALSE(window->isVisible());
    window->showWindow();
    EXPECT_EQ(window->size(), size);
    // The selection is kept in the model, and the table must still show it after the window was
    // hidden.
    EXPECT_EQ(table().selectionModel()->selectedRows().size(), 1);

    window->close();
    // The first window is closed but still exists, so the frame must have been written on closing
    // and not only on destruction. Both windows use the same settings object, so the value need
    // not have reached the disk.
    TaskCenterWindow second(model, &cpu, settings);
    EXPECT_EQ(second.size(), size) << "the frame is restored under its name";

    // Quitting with the window open keeps its frame as well.
    window->showWindow();
    // Differs from the 900 by 500 saved before, so the third window cannot pass with the older
    // frame.
    window->resize(880, 520);
    // Destroys the window while it is visible and without a close, which leaves destruction as the
    // moment to save the frame.
    window.reset();
    TaskCenterWindow third(model, &cpu, settings);
    EXPECT_EQ(third.size(), QSize(880, 520));
}

TEST_F(TaskCenterWindowTest, RendersEveryStateInLightAndDark) {
    testing::addOneRecordInEveryState(*this);
    QSignalSpy samples(&cpu, &CPUMonitorPresenter::latestChanged);
    cpu.start();
    // Waits for a first sample, so that the bottom bar has a processor load to draw beside the
    // running jobs.
    ASSERT_TRUE(samples.wait(10000));
    for (const auto appearance : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope scope(appearance);
        // Built inside the appearance scope, so each window is created under the appearance it is
        // drawn in. It is destroyed before the scope ends, being declared after it.
        TaskCenterWindow shown(model, &cpu, settings);
        shown.resize(900, 400);
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        const auto image = shown.grab().toImage();
        // The image is measured in device pixels: 900 by 400 at a ratio of 2 gives 1800 by 800.
        EXPECT_EQ(image.size(), shown.size() * image.devicePixelRatio());
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, appearance == AppearanceMode::light ? "tasks-light" : "tasks-dark");
    }
}

} // namespace
} // namespace kestro
