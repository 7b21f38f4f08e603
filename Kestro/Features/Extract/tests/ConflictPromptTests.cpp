/*
 * Tests how the conflict prompts turn an alert's button into a decision, and how a real alert
 * behaves when deleted or asked for over a minimised window. The mapping tests swap the alert for
 * a scripted one that answers at once and records the request, so a coroutine can be run to its
 * end without an event loop. The tests with a real message box start the coroutine, look for the
 * box among the top-level widgets, then click or delete it and check that the waiting coroutine
 * ended.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Extract/ConflictPrompt.h"
#include "Features/Extract/OutputConflictPrompt.h"
#include "FreeStandingPrompt.h"
#include "KestroCore/L10n.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/Components/AlertPresenter.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

// Answers every alert with the next scripted response and keeps what was asked.
struct ScriptedAlerts {
    explicit ScriptedAlerts(std::vector<ConflictAlert::Response> scripted) : responses(std::move(scripted)) {}

    std::vector<ConflictAlert::Response> responses;
    std::vector<ConflictAlert> asked;

    ConflictAlert::Show show() {
        // The function captures this, so the script must stay alive and in place for as long as a
        // prompt may still ask.
        return [this](ConflictAlert alert, QWidget *) -> QCoro::Task<ConflictAlert::Response> {
            asked.push_back(alert);
            // The alert just recorded picks the response: the first uses index 0, the second index
            // 1. Asking more often than scripted makes at() throw, so an unexpected alert cannot
            // pass unnoticed.
            const auto response = responses.at(asked.size() - 1);
            co_return response;
        };
    }
};

// Runs a task that needs no event loop. A QCoro task starts when it is called, so with a scripted
// alert the wrapper has already stored the result by the time it returns.
template <typename T> T run(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto started = wrapper();
    EXPECT_TRUE(started.isReady()) << "the scripted alert answers at once";
    return *result;
}

const Url existing = Url::fileUrl("/tmp/out/photo.jpg");

TEST(ConflictPrompt, MapsEachButtonAndAsksWithTheFileName) {
    struct Case {
        int button;
        ConflictDecision decision;
    };
    // The buttons follow the order rename, overwrite, skip, cancel. The -1 stands for an alert
    // closed without a button and must count as a cancel.
    for (const auto &[button, decision] :
         {Case{0, ConflictDecision::rename}, Case{1, ConflictDecision::overwrite}, Case{2, ConflictDecision::skip},
          Case{3, ConflictDecision::cancel}, Case{-1, ConflictDecision::cancel}}) {
        ScriptedAlerts alerts({{button, false}});
        ConflictPrompt prompt(alerts.show());
        EXPECT_EQ(run(prompt.decide(existing, nullptr)), decision) << button;
        ASSERT_EQ(alerts.asked.size(), 1U);
        EXPECT_EQ(alerts.asked[0].title, localized("conflict.title %@", {std::string("photo.jpg")}));
        EXPECT_EQ(alerts.asked[0].buttons, (QStringList{localized("conflict.rename"), localized("conflict.overwrite"),
                                                        localized("conflict.skip"), localized("common.cancel")}));
        EXPECT_EQ(alerts.asked[0].checkbox, localized("conflict.applyToAll"));
        // The checkbox was off in the scripted response, so nothing may be kept for later
        // conflicts.
        EXPECT_EQ(prompt.sticky(), std::nullopt);
    }
}

TEST(ConflictPrompt, AFolderIsSaidToBeReplacedWithEverythingInIt) {
    testing::ScratchFolder scratch;
    scratch.write("out/photo.jpg", "file");
    scratch.write("out/album/photo.jpg", "file");
    // A link to a folder is expected to get the plain message, not the one for folders, although
    // following it would lead to a directory.
    std::filesystem::create_directory_symlink(scratch / "out/album", scratch / "out/link");
    for (const auto &[name, key] :
         {std::pair{"photo.jpg", "conflict.message"}, std::pair{"album", "conflict.message.folder"},
          std::pair{"link", "conflict.message"}}) {
        ScriptedAlerts alerts({{1, false}});
        ConflictPrompt prompt(alerts.show());
        // The decision itself is of no interest here; the wording recorded by the script is what
        // gets checked.
        run(prompt.decide(Url::fileUrl((scratch / "out" / name).string()), nullptr));
        ASSERT_EQ(alerts.asked.size(), 1U);
        EXPECT_EQ(alerts.asked[0].message, localized(key)) << name;
    }

    // The real alert with the folder's wording, for a person to look at.
    ScriptedAlerts alerts({{1, false}});
    ConflictPrompt scripted(alerts.show());
    run(scripted.decide(Url::fileUrl((scratch / "out/album").string()), nullptr));
    auto ask = [&]() -> QCoro::Task<> { co_await ConflictAlert::show(alerts.asked[0], nullptr); };
    auto asking = ask();
    QMessageBox *box = nullptr;
    // Waits up to 30 seconds for the box, running the event loop meanwhile, and then needs it to
    // be visible, not merely created.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QMessageBox *>(widget); found != nullptr && found->isVisible()) {
                    box = found;
                }
            }
            return box != nullptr;
        },
        30000));
    testing::expectRendered(*box, "conflict-folder");
    // Deleting the box ends the alert without an answer, which lets the coroutine behind asking
    // finish before the locals it refers to go away.
    delete box;
    EXPECT_TRUE(asking.isReady());
}

TEST(ConflictPrompt, ApplyToAllAnswersLaterConflictsOfTheSameJobOnly) {
    for (const auto &[button, decision] :
         {std::pair{0, ConflictDecision::rename}, {1, ConflictDecision::overwrite}, {2, ConflictDecision::skip}}) {
        // The second response belongs to the next job. If the first job asked again, it would use
        // up that cancel and the decisions below would differ.
        ScriptedAlerts alerts({{button, true}, {3, false}});
        ConflictPrompt job(alerts.show());
        EXPECT_EQ(run(job.decide(existing, nullptr)), decision);
        EXPECT_EQ(run(job.decide(Url::fileUrl("/tmp/out/b"), nullptr)), decision);
        // Three conflicts, one alert: the ticked checkbox of the first answer settles the other
        // two.
        EXPECT_EQ(run(job.decide(Url::fileUrl("/tmp/out/c"), nullptr)), decision);
        EXPECT_EQ(alerts.asked.size(), 1U);

        // The next job has a prompt of its own and asks again.
        ConflictPrompt nextJob(alerts.show());
        // Shares the script with the first job, so this second alert takes the response at index
        // 1, button 3, and gives a cancel.
        EXPECT_EQ(run(nextJob.decide(existing, nullptr)), ConflictDecision::cancel);
        EXPECT_EQ(alerts.asked.size(), 2U);
    }
}

TEST(ConflictPrompt, ACancelIsNeverRemembered) {
    // The cancel comes with the checkbox ticked. The skip from the second response can come back
    // only if the prompt asked again.
    ScriptedAlerts alerts({{3, true}, {2, false}});
    ConflictPrompt prompt(alerts.show());
    EXPECT_EQ(run(prompt.decide(existing, nullptr)), ConflictDecision::cancel);
    EXPECT_EQ(prompt.sticky(), std::nullopt);
    EXPECT_EQ(run(prompt.decide(existing, nullptr)), ConflictDecision::skip);
}

// A real alert that goes away unanswered, as when its window closes or the program quits, still answers, so the
// job waiting on it can end.
TEST(ConflictAlert, AnAlertDeletedUnansweredAnswersClosed) {
    std::optional<ConflictAlert::Response> response;
    auto ask = [&]() -> QCoro::Task<> {
        auto shown = ConflictAlert::show(ConflictAlert{"Title", "Message", {"Keep", "Cancel"}, std::nullopt}, nullptr);
        // Stored outside the coroutine, so the test can tell an answer that arrived from one still
        // awaited.
        response = co_await std::move(shown);
    };
    auto asking = ask();
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QMessageBox *>(widget); found != nullptr && found->isVisible()) {
                    box = found;
                }
            }
            return box != nullptr;
        },
        30000));
    delete box;
    ASSERT_TRUE(response.has_value());
    // The same -1 that the mapping test above expects ConflictPrompt to read as a cancel.
    EXPECT_EQ(response->button, -1);
    EXPECT_TRUE(asking.isReady());
}

// The conflict prompt of a job started from a minimised archive window: a sheet on that window would wait off
// screen, with the job waiting on it.
TEST(ConflictAlert, ForAMinimisedWindowStandsFreeAndAnswers) {
    QWidget window;
    testing::putOffScreen(window, testing::OffScreenWindow::minimised);
    std::optional<ConflictAlert::Response> response;
    auto ask = [&]() -> QCoro::Task<> {
        auto shown = ConflictAlert::show(ConflictAlert{"Title", "Message", {"Keep", "Cancel"}, "All"}, &window);
        response = co_await std::move(shown);
    };
    auto asking = ask();
    QMessageBox *box = nullptr;
    // Looked up once without waiting: the box has to be visible as soon as the call returns, even
    // though its window is minimised.
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<QMessageBox *>(widget); found != nullptr && found->isVisible()) {
            box = found;
        }
    }
    ASSERT_NE(box, nullptr);
    testing::expectFreeStanding(*box);
    box->checkBox()->setChecked(true);
    // Clicks the default button, which the check below expects to be the first one, Keep, at index
    // 0. The ticked box has to come back in the same response.
    QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 30000));
    EXPECT_EQ(response->button, 0);
    EXPECT_TRUE(response->checkboxOn);
}

// Answers every alert with one choice and keeps what was asked.
class ScriptedPresenter : public AlertPresenter {
public:
    explicit ScriptedPresenter(std::optional<std::size_t> choice) : choice_(choice) {}

    QCoro::Task<std::optional<std::size_t>> show(AlertDescription alert, QPointer<QWidget>) override {
        asked.push_back(std::move(alert));
        co_return choice_;
    }

    std::vector<AlertDescription> asked;

private:
    std::optional<std::size_t> choice_;
};

TEST(OutputConflictPrompt, OffersTheNextFreeNameAndMapsTheButtons) {
    const testing::ScratchFolder folder;
    // With Photos.zip, (1) and (2) taken, the next free name is Photos (3).zip, the number
    // standing before the extension. Backup has no extension and no numbered copy, so it becomes
    // Backup (1).
    for (const char *name : {"Photos.zip", "Photos (1).zip", "Photos (2).zip", "Backup"}) {
        folder.write(name, "x");
    }
    struct Case {
        const char *existing;
        const char *freeName;
        std::optional<std::size_t> choice;
        ConflictDecision decision;
    };
    // Here overwrite is button 0 and rename button 1, the reverse of ConflictPrompt. Both button 2
    // and an alert without a choice mean cancel.
    for (const auto &testCase : {Case{"Photos.zip", "Photos (3).zip", 0, ConflictDecision::overwrite},
                                 Case{"Backup", "Backup (1)", 1, ConflictDecision::rename},
                                 Case{"Backup", "Backup (1)", 2, ConflictDecision::cancel},
                                 Case{"Backup", "Backup (1)", std::nullopt, ConflictDecision::cancel}}) {
        const auto presenter = std::make_shared<ScriptedPresenter>(testCase.choice);
        // The call under test takes no presenter, so the scripted one has to be in place before
        // decide() runs.
        AlertPresenter::replace(presenter);
        const Url url = Url::fileUrl((folder.path() / testCase.existing).string());
        EXPECT_EQ(run(OutputConflictPrompt::decide(url, nullptr)), testCase.decision);
        // Done before the ASSERT below, which returns from the test on failure and would leave the
        // scripted presenter in place for later tests. The local pointer keeps the recorded alerts
        // readable.
        AlertPresenter::replace(nullptr);
        ASSERT_EQ(presenter->asked.size(), 1U);
        EXPECT_EQ(presenter->asked[0].buttons[1],
                  L10n::format("compress.exists.rename %@", {std::string(testCase.freeName)}));
        EXPECT_EQ(presenter->asked[0].message,
                  L10n::format("compress.exists.title %@", {std::string(testCase.existing)}));
    }
}

} // namespace
} // namespace kestro
