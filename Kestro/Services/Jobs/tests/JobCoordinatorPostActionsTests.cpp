/*
 * Drives the work that follows a job: revealing its outputs, the sound, the notification, trashing
 * the sources and quitting, and the question asked before trashing. A test builds a
 * CoordinatorHarness, hands runPostActions a set of choices with a result, and reads what the
 * recording runner noted. A trash or a quit may finish after that call returns, so tests pump the
 * event loop until the quit count or the idle state shows the end, and only then compare. The quit
 * tests hold another job or flow open and watch the progress entries, while the confirmation tests
 * put a scripted alert presenter in place of the current one and inspect the alert it was shown.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "CoordinatorHarness.h"
#include "JobTestSupport.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/Components/ElidingLabel.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/Components/ProgressEntryView.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;
using testing::Gate;

// The usual source and destination. Neither is created on disk, and the archive neither holds nor
// lies inside the output /data/photos/a.jpg, so the rule against trashing a source related to an
// output does not come into play.
const Url photosArchive = Url::fileUrl("/data/photos.zip");
const Url photosFolder = Url::fileUrl("/data/photos", true);

// Built anew on each call, so a test can change its copy, for example by adding a skipped entry to
// turn it into a partial success.
JobResult completeSuccess() {
    return testing::jobResult(2, {}, {}, {Url::fileUrl("/data/photos/a.jpg")});
}

TEST(PostActions, RunInTheirFixedOrderAfterACompleteSuccess) {
    CoordinatorHarness harness;
    const PostActions all{
        .openDestination = true, .playSound = true, .notify = true, .trashSource = true, .quit = true};
    harness.coordinator.runPostActions(all, completeSuccess(), photosFolder, {photosArchive},
                                       "notification.extracted %@", {std::string("photos.zip")});
    const auto &actions = *harness.actions;
    // The quit is the last call, so once it is counted the four before it have been recorded and
    // the whole list can be compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.quits == 1; }, 30000)) << "the quit waits for the Trash";
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"reveal", "sound", "notify", "trash", "quit"}));
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{completeSuccess().outputURLs});
    EXPECT_EQ(actions.notifications[0].first, L10n::string("app.name"));
    EXPECT_EQ(actions.notifications[0].second, L10n::format("notification.extracted %@", {std::string("photos.zip")}));
    EXPECT_EQ(actions.trashed, std::vector<std::vector<Url>>{{photosArchive}});
}

// Three calls leave three records: the output a.jpg, then the folder because an empty result has
// no outputs, then an empty list because there is no destination either. With nothing to show, the
// runner is therefore still called, with no URLs.
TEST(PostActions, RevealTheOutputsElseTheDestinationElseNothing) {
    CoordinatorHarness harness;
    const PostActions reveal{.openDestination = true};
    harness.coordinator.runPostActions(reveal, completeSuccess(), photosFolder, {}, "notification.extracted %@", {});
    harness.coordinator.runPostActions(reveal, JobResult{}, photosFolder, {}, "notification.extracted %@", {});
    harness.coordinator.runPostActions(reveal, JobResult{}, std::nullopt, {}, "notification.extracted %@", {});
    EXPECT_EQ(harness.actions->revealed,
              (std::vector<std::vector<Url>>{completeSuccess().outputURLs, {photosFolder}, {}}));
}

// Each of the first three calls misses one condition: no action chosen, a skipped entry in the
// result, or no sources to trash. Leaving an action out for these reasons is not a failure, so
// nothing may be logged.
TEST(PostActions, NothingRunsWithoutAChoiceOrARunnerAndNoTrashAfterAPartialSuccess) {
    CoordinatorHarness harness;
    ScopedLogCapture log;
    harness.coordinator.runPostActions(PostActions{}, completeSuccess(), photosFolder, {photosArchive}, "x", {});
    auto partial = completeSuccess();
    // A single skipped entry is enough to keep the source, since the archive may then be the only
    // place that still has b.jpg.
    partial.skipped.push_back({"b.jpg", EntrySkip::Reason::conflictSkipped});
    harness.coordinator.runPostActions(PostActions{.trashSource = true}, partial, photosFolder, {photosArchive}, "x",
                                       {});
    harness.coordinator.runPostActions(PostActions{.trashSource = true}, completeSuccess(), photosFolder, {}, "x", {});
    EXPECT_TRUE(harness.actions->calls.empty());
    EXPECT_TRUE(log.sink().records().empty());

    // Without a runner even a chosen quit does nothing. The harness still holds its own recorder,
    // so its count can be read and must stay at 0.
    harness.coordinator.setPostActions(nullptr);
    harness.coordinator.runPostActions(PostActions{.quit = true}, completeSuccess(), photosFolder, {}, "x", {});
    EXPECT_EQ(harness.actions->quits, 0);
}

// The failing move is still recorded as a call, and the quit comes after it: an error in one
// action must not stop those behind it.
TEST(PostActions, AFailedTrashIsLoggedAndTheRestStillRuns) {
    CoordinatorHarness harness;
    ScopedLogCapture log;
    harness.actions->trashError = std::make_error_code(std::errc::permission_denied);
    harness.coordinator.runPostActions(PostActions{.trashSource = true, .quit = true}, completeSuccess(), photosFolder,
                                       {photosArchive}, "x", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.actions->quits == 1; }, 30000));
    EXPECT_TRUE(log.sink().contains("Move to Trash failed: POSIXError"));
    // The log line names the kind of error only. Both the archive and the folder contain "photos",
    // so this catches either path slipping into the log.
    EXPECT_FALSE(log.sink().contains("photos"));
    EXPECT_EQ(harness.actions->calls, (std::vector<std::string>{"trash", "quit"}));
}

// A move into the home Trash may copy a large archive: the windows stay live meanwhile, and the toast follows it.
TEST(PostActions, TheMoveToTheTrashRunsOffTheMainThread) {
    // Notes the calling thread, then passes the call on so that it is recorded as usual. The flag
    // starts as true, so the test also fails if trash is never called, and it is atomic because
    // one thread writes it and another reads it.
    struct ThreadNoting : RecordingPostActions {
        std::atomic<bool> onMainThread = true;
        void trash(const std::vector<Url> &urls) override {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            RecordingPostActions::trash(urls);
        }
    };
    CoordinatorHarness harness;
    const auto runner = std::make_shared<ThreadNoting>();
    // From here on the calls go to this runner, so the checks read it and not harness.actions.
    harness.coordinator.setPostActions(runner);

    harness.coordinator.runPostActions(PostActions{.trashSource = true}, completeSuccess(), photosFolder,
                                       {photosArchive}, "x", {});

    EXPECT_FALSE(harness.coordinator.isIdle()) << "open until the move has ended";
    // The list of trashed URLs is an ordinary vector filled on the other thread, so it is read
    // only after the coordinator reports that the move has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000));
    EXPECT_FALSE(runner->onMainThread);
    EXPECT_EQ(runner->trashed, std::vector<std::vector<Url>>{{photosArchive}});
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.trashed %lld", {1}));
}

// Sources and outputs on disk, related through a link or the other way round, which their paths' text does not show.
TEST(PostActions, NeverTrashesASourceThatHoldsOrIsHeldByAnOutput) {
    struct Case {
        const char *name;
        const char *source;
        const char *output;
    };
    // With link pointing to data, the first source is really data, which holds data/new.zip,
    // though "link" and "data/new.zip" share no text. In the second case the output folder data
    // holds the source data/a.zip. In the third, link/a.zip and data/a.zip are one and the same
    // file, so trashing the source would take the output with it.
    for (const auto &[name, source, output] : {
             Case{"an input folder reached through a link holds the archive", "link", "data/new.zip"},
             Case{"an extracted folder holds the archive", "data/a.zip", "data"},
             Case{"the output stands in the source through a link", "link/a.zip", "data/a.zip"},
         }) {
        SCOPED_TRACE(name);
        testing::ScratchFolder scratch;
        scratch.write("data/a.zip", "archive");
        scratch.write("data/new.zip", "archive");
        std::filesystem::create_directory_symlink(scratch / "data", scratch / "link");
        CoordinatorHarness harness;
        // Nothing is skipped and a source is given, so the relation between the two paths is the
        // only thing left to hold the Trash back.
        const JobResult result = testing::jobResult(1, {}, {}, {Url::fileUrl((scratch / output).string())});

        harness.coordinator.runPostActions(PostActions{.trashSource = true}, result, std::nullopt,
                                           {Url::fileUrl((scratch / source).string())}, "x", {});

        EXPECT_TRUE(harness.actions->trashed.empty());
    }
}

bool isQuitWaitingEntry(const ProgressPresenter::Entry &entry) {
    return entry.title.toStdString() == L10n::string("progress.quitWhenDone");
}

// Presses the cancel button of the floating panel's entry that says the program will quit.
void cancelQuitWaiting(ProgressPresenter &progress) {
    // The panel may not exist until the event loop has run. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.panel() != nullptr; }, 30000));
    for (auto *view : progress.panel()->findChildren<ProgressEntryView *>()) {
        const auto *title = view->findChild<ElidingLabel *>();
        if (title != nullptr && title->fullText().toStdString() == L10n::string("progress.quitWhenDone")) {
            // The first tool button found in the view is taken to be the cancel button, so another
            // one placed ahead of it would be clicked instead.
            QTest::mouseClick(view->findChild<QToolButton *>(), Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no entry says the program will quit";
}

// A job whose post-actions quit lets the jobs still running finish: the program quits after the last of them, and
// a progress entry says so meanwhile; that entry's cancel button keeps the program running.
TEST(PostActions, QuitWaitsForTheOtherJobsToEndAndSaysSo) {
    for (const bool keepRunning : {false, true}) {
        SCOPED_TRACE(keepRunning ? "quit withdrawn" : "quit");
        CoordinatorHarness harness;
        // Two slots let the fast job run while the slow one holds its own. With one slot the fast
        // job would queue behind a gate that opens only later, and its run would never end.
        harness.queue.setConcurrencyLimit(2);
        Gate slow;
        std::optional<JobCoordinator::FrameRun> slowRun;
        spawnOnMain([&]() -> QCoro::Task<> {
            slowRun = co_await harness.coordinator.runRecorded(
                CoordinatorHarness::job("slow", slow.work(JobOutcome::extracted(completeSuccess()))));
        });
        // The slow job must be under way before the quit is requested, or there would be no other
        // job to wait for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return slow.started(); }, 30000));

        harness.run(CoordinatorHarness::job("fast", [] { return JobOutcome::extracted(completeSuccess()); }));
        harness.coordinator.runPostActions(PostActions{.quit = true}, completeSuccess(), photosFolder, {}, "x", {});
        // Gives the event loop time in which a quit that did not wait would show itself.
        QTest::qWait(20);
        EXPECT_EQ(harness.actions->quits, 0);
        EXPECT_EQ(std::ranges::count_if(harness.progress.entries(), isQuitWaitingEntry), 1);
        if (keepRunning) {
            cancelQuitWaiting(harness.progress);
            // Withdrawing the quit also removes its entry, while the slow job is still held at the
            // gate.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return std::ranges::none_of(harness.progress.entries(), isQuitWaitingEntry); }, 30000));
        }

        slow.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slowRun.has_value(); }, 30000));
        EXPECT_NE(slowRun->result.outcome(), nullptr) << "the other job ran to its end";
        // The quit, when one is due, is posted once the coordinator is idle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000));
        if (keepRunning) {
            // Delivers whatever has been posted, so a quit that survived its withdrawal would be
            // counted before the check for 0.
            QCoreApplication::processEvents();
            EXPECT_EQ(harness.actions->quits, 0);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return harness.actions->quits == 1; }, 30000));
        }
        EXPECT_TRUE(std::ranges::none_of(harness.progress.entries(), isQuitWaitingEntry));
    }
}

// A sibling flow between its jobs has none in the queue: it waits at its password prompt after a failed attempt.
// Quitting then would close the question the user has not answered.
TEST(PostActions, QuitWaitsForAFlowAtItsPasswordPromptAndNeverClosesIt) {
    CoordinatorHarness harness;
    // The operation fails at once with the password error, which sends the flow to its prompt
    // without reading an archive.
    harness.coordinator.operations.test =
        [](const ListResult &, const std::optional<std::string> &, const TestOperation::ProgressCallback &,
           const ExecutionPlan &) -> TestResult { throw ArchiveError::passwordRequired(); };
    bool asked = false;
    bool answered = false;
    // Stands in for the user: it stays open until the test sets answered, sleeping 5 ms at a time
    // so that the event loop keeps running. Returning no answer then lets the flow end.
    harness.coordinator.passwordPrompt = [&](std::string, PasswordPromptReason, PasswordPromptAction,
                                             JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
        asked = true;
        while (!answered) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_return std::nullopt;
    };
    bool ended = false;
    spawnOnMain([&]() -> QCoro::Task<> {
        co_await harness.coordinator.test(testing::sharedListingOf(photosArchive), std::nullopt, nullptr);
        ended = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 30000));

    harness.coordinator.runPostActions(PostActions{.quit = true}, completeSuccess(), photosFolder, {}, "x", {});
    QTest::qWait(20);
    // The queue is empty at this point, so a quit that looked only at queued or running jobs would
    // already have happened.
    EXPECT_EQ(harness.actions->quits, 0);
    EXPECT_EQ(std::ranges::count_if(harness.progress.entries(), isQuitWaitingEntry), 1);

    answered = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.actions->quits == 1; }, 30000));
    EXPECT_TRUE(std::ranges::none_of(harness.progress.entries(), isQuitWaitingEntry));
}

TEST(PostActions, TheTrashIsConfirmedOnlyByItsOwnButtonInTheWordsOfItsJob) {
    CoordinatorHarness harness;
    struct Words {
        TrashMoment moment;
        std::vector<std::string> names;
        std::string title;
        const char *message;
        const char *action;
    };
    const std::vector<std::string> three{"a.zip", "b.zip", "c.zip"};
    // The moment and the number of names choose the wording: one name is quoted in the title,
    // whereas three names give a title with the count 3 and a message of its own.
    for (const auto &words :
         {Words{TrashMoment::afterExtracting,
                {"photos.zip"},
                L10n::format("trash.confirm.title %@", {"photos.zip"}),
                "trash.confirm.message",
                "trash.confirm.action"},
          Words{TrashMoment::afterExtracting, three, L10n::format("trash.confirm.titleArchives %lld", {3}),
                "trash.confirm.messageArchives", "trash.confirm.action"},
          Words{TrashMoment::afterCompressing,
                {"photos.zip"},
                L10n::format("trash.confirmCompress.title %@", {"photos.zip"}),
                "trash.confirmCompress.message",
                "trash.confirmCompress.action"}}) {
        SCOPED_TRACE(words.action);
        // Index 0 is the button that trashes, index 1 is Cancel, and no value means the alert
        // closed without a button. Only the first may confirm; a dismissed question counts as a
        // refusal.
        for (const auto &[answer, confirmed] :
             std::vector<std::pair<std::optional<std::size_t>, bool>>{{0, true}, {1, false}, {std::nullopt, false}}) {
            const auto alerts = std::make_shared<testing::AnsweringAlerts>(answer);
            const auto previous = AlertPresenter::replace(alerts);
            EXPECT_EQ(
                awaitTask<bool>([&] { return harness.coordinator.confirmTrash(words.names, words.moment, nullptr); }),
                confirmed);
            // The earlier presenter goes back before the ASSERT below, which could otherwise leave
            // the test with the scripted one still installed.
            AlertPresenter::replace(previous);
            ASSERT_EQ(alerts->shown.size(), 1U);
            EXPECT_EQ(alerts->shown[0].message, words.title);
            EXPECT_EQ(alerts->shown[0].informativeText, L10n::string(words.message));
            EXPECT_EQ(alerts->shown[0].buttons,
                      (std::vector<std::string>{L10n::string(words.action), L10n::string("common.cancel")}));
            EXPECT_EQ(alerts->shown[0].defaultButton, 1U) << "Return keeps the originals";
            // The alert is the same for all three answers, so the real message box is built once
            // for each wording. The number of names belongs in the rendering's name because the
            // two wordings after extracting share one action key and would otherwise collide.
            if (answer == 0U) {
                std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alerts->shown[0], nullptr));
                EXPECT_EQ(box->defaultButton()->text(), localized("common.cancel"));
                testing::expectRendered(*box, QString::fromStdString(std::string("trash-") + words.action + "-" +
                                                                     std::to_string(words.names.size())));
            }
        }
    }

    // Once this hook is set it gives the answer itself. It agrees only to exactly "yes.zip", so a
    // true result also shows that the names reach it unchanged.
    harness.coordinator.trashConfirmation = [](std::vector<std::string> names, TrashMoment,
                                               JobCoordinator::Window) -> QCoro::Task<bool> {
        co_return names == std::vector<std::string>{"yes.zip"};
    };
    EXPECT_TRUE(awaitTask<bool>(
        [&] { return harness.coordinator.confirmTrash({"yes.zip"}, TrashMoment::afterCompressing, nullptr); }));
}

// The question after compressing shows a long archive name whole, on lines of its own, in both schemes.
TEST(PostActions, TheCompressTrashQuestionShowsALongNameWhole) {
    CoordinatorHarness harness;
    struct Case {
        const char *label;
        std::string name;
    };
    // The first name can wrap at its spaces. The second has none, so it fits only if the title
    // offers places to break inside the word.
    const Case cases[] = {
        {"words", "Quarterly reports of the northern region with every appendix and photograph.zip"},
        {"one-word", "Quarterly_reports_of_the_northern_region_with_every_appendix_and_photograph_taken_during_the_"
                     "field_visits_of_the_spring_and_summer_seasons_and_the_minutes_of_every_meeting.zip"},
    };
    for (const auto &[label, name] : cases) {
        // Answers Cancel; the result is ignored, as only the alert that was shown is needed for
        // building the boxes below.
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(std::size_t{1});
        const auto previous = AlertPresenter::replace(alerts);
        awaitTask<bool>(
            [&] { return harness.coordinator.confirmTrash({name}, TrashMoment::afterCompressing, nullptr); });
        AlertPresenter::replace(previous);
        ASSERT_EQ(alerts->shown.size(), 1U);

        for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
            SCOPED_TRACE(std::string(label) + (mode == AppearanceMode::dark ? " dark" : " light"));
            // Set before the box is created, and kept until the box, declared after it, has been
            // destroyed.
            const testing::AppearanceScope scheme(mode);
            std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alerts->shown[0], nullptr));
            box->show();
            // The sizes measured below are meaningful only once the window has been laid out and
            // exposed.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
            // This is the object name Qt gives to the label holding a message box's main text.
            auto *title = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(title, nullptr);
            // Shown whole: only invisible break opportunities come between its characters.
            EXPECT_EQ(title->text().remove(QChar(0x200B)).toStdString(), alerts->shown[0].message);
            EXPECT_TRUE(title->font().bold());
            // heightForWidth tells how tall the wrapped text must be at the label's present width,
            // so a shorter label would lose lines at the bottom.
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the title's last line is cut";
            // A piece of text that cannot be broken raises the minimum width, so a narrower label
            // would cut the name at its side.
            EXPECT_GE(title->width(), title->minimumSizeHint().width());
            EXPECT_TRUE(box->rect().contains(title->geometry())) << "the title reaches past the box";
            const QImage image = box->grab().toImage();
            EXPECT_FALSE(testing::isFlat(image));
            testing::keepRendering(
                image, QStringLiteral("trash-compress-%1-%2")
                           .arg(QLatin1String(label), QLatin1String(mode == AppearanceMode::dark ? "dark" : "light")));
        }
    }
}

} // namespace
} // namespace kestro
