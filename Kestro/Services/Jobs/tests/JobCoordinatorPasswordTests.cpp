/*
 * Exercises how passwords are asked for, taken from the vault and remembered, first with a
 * scripted attempt and then with real archives made by 7zz. An attempt is a function from an
 * optional password to a job result; runPasswordLoop calls it again with saved or typed passwords
 * until it opens, the attempts run out or the prompt is dismissed. ScriptedPrompt plays the user
 * and logs the reasons given. The later tests go through the list, test and extract flows, which
 * add what the loop leaves out: saving the password, and keeping one task record for the whole
 * request.
 */
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "Features/Extract/PasswordPromptView.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/RefusingCredentialStore.h"
#include "KestroTesting/ScratchFolder.h"
#include "KestroTesting/WaitingCredentialStore.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;
using Reasons = std::vector<PasswordPromptReason>;

// Answers the prompts in turn from a script; none once the script is used up.
struct ScriptedPrompt {
    // An element may itself be empty, which dismisses that prompt; running past the end does the
    // same.
    std::vector<std::optional<PasswordAnswer>> answers;
    Reasons reasons{};
    std::vector<PasswordPromptAction> actions{};

    // The hook keeps a pointer to this object, so the object must neither move nor go away while
    // the coordinator can still ask.
    void install(JobCoordinator &coordinator) {
        coordinator.passwordPrompt = [this](std::string, PasswordPromptReason reason, PasswordPromptAction action,
                                            JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
            reasons.push_back(reason);
            actions.push_back(action);
            // The reason has been logged already, so the size is the number of this prompt,
            // counted from 1. With three answers, the third prompt takes element 2 and a fourth is
            // dismissed.
            if (reasons.size() > answers.size()) {
                co_return std::nullopt;
            }
            co_return answers[reasons.size() - 1];
        };
    }
};

// A job that opens only with "right".
JobCoordinator::PasswordAttempt lockedJob(std::vector<std::optional<std::string>> &tried) {
    // Logs every attempt, the one without a password included, so the size of `tried` is the
    // number of jobs. Failures come back inside the result and are not thrown, as the loop expects
    // from a real queue job.
    return [&tried](std::optional<std::string> password) -> QCoro::Task<JobQueue::Result> {
        tried.push_back(password);
        if (!password) {
            co_return JobQueue::Result(ArchiveError::passwordRequired());
        }
        if (*password != "right") {
            co_return JobQueue::Result(ArchiveError::wrongPassword());
        }
        co_return JobQueue::Result(JobOutcome::tested({}));
    };
}

// Returns an optional so that it can stand in a script next to empty answers; `remember` is the
// choice to save the password.
std::optional<PasswordAnswer> typed(std::string password, bool remember = false) {
    return PasswordAnswer{std::move(password), remember};
}

// Each case lists the prompts expected for a script of answers, and the number of jobs those
// answers lead to.
TEST(PasswordLoop, AsksAtMostThreeTimesWithTheRightReasons) {
    struct Case {
        const char *name;
        std::optional<std::string> callerPassword;
        std::vector<std::optional<PasswordAnswer>> answers;
        Reasons reasons;
        std::size_t jobs;
        // None: the run ended without a result.
        std::optional<bool> succeeded;
    };
    // An attempt without a password does not use up one of the three, so a, b and c after it make
    // 4 jobs, while a wrong caller password does, leaving room for two prompts and 3 jobs. The
    // second argument of wrong() repeats the Remember choice of the answer before it: "a" was
    // typed with it and gives true, "b" without it and gives false.
    const std::vector<Case> cases{
        {"three wrong answers",
         std::nullopt,
         {typed("a"), typed("b"), typed("c")},
         {PasswordPromptReason::required(), PasswordPromptReason::wrong(2), PasswordPromptReason::wrong(1)},
         4,
         false},
        {"a wrong caller password",
         "bad",
         {typed("a"), typed("b")},
         {PasswordPromptReason::wrong(2), PasswordPromptReason::wrong(1)},
         3,
         false},
        {"dismissed", std::nullopt, {}, {PasswordPromptReason::required()}, 1, std::nullopt},
        {"dismissed after a wrong one",
         std::nullopt,
         {typed("a")},
         {PasswordPromptReason::required(), PasswordPromptReason::wrong(2)},
         2,
         std::nullopt},
        {"a wrong answer's Remember choice is kept for the next prompt",
         std::nullopt,
         {typed("a", true), typed("b"), typed("right")},
         {PasswordPromptReason::required(), PasswordPromptReason::wrong(2, true),
          PasswordPromptReason::wrong(1, false)},
         4,
         true},
        {"right at the last attempt",
         "bad",
         {typed("a"), typed("right")},
         {PasswordPromptReason::wrong(2), PasswordPromptReason::wrong(1)},
         3,
         true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CoordinatorHarness harness;
        ScriptedPrompt prompt{testCase.answers};
        prompt.install(harness.coordinator);
        // A fresh log, prompt and harness for every case, so no count carries over from the one
        // before.
        std::vector<std::optional<std::string>> tried;
        JobCoordinator::PasswordLoop loop{
            .archiveName = "a.7z", .action = PasswordPromptAction::test, .password = testCase.callerPassword};
        const auto run = awaitTask<JobCoordinator::PasswordRun>(
            [&] { return harness.coordinator.runPasswordLoop(loop, lockedJob(tried)); });
        EXPECT_EQ(prompt.reasons, testCase.reasons);
        EXPECT_EQ(tried.size(), testCase.jobs);
        // A dismissed prompt leaves the run without a result, even when an earlier job had failed
        // with a wrong password.
        EXPECT_EQ(run.result.has_value(), testCase.succeeded.has_value());
        // An empty `succeeded` equals neither false nor true, so the dismissed cases skip both
        // blocks and the result is not dereferenced for them.
        if (testCase.succeeded == false) {
            EXPECT_EQ(*run.result->error(), ArchiveError::wrongPassword());
        }
        if (testCase.succeeded == true) {
            EXPECT_NE(run.result->outcome(), nullptr);
            EXPECT_EQ(run.password, "right");
        }
    }
}

// The loop hands the answer back; the flow remembers it after showing its own result.
TEST(PasswordLoop, HandsBackTheAnswerThatOpenedTheArchive) {
    for (const bool rememberIt : {false, true}) {
        CoordinatorHarness harness;
        ScriptedPrompt prompt{{typed("right", rememberIt)}};
        prompt.install(harness.coordinator);
        std::vector<std::optional<std::string>> tried;
        const auto run = awaitTask<JobCoordinator::PasswordRun>(
            [&] { return harness.coordinator.runPasswordLoop({.archiveName = "a.7z"}, lockedJob(tried)); });
        ASSERT_TRUE(run.result.has_value());
        // The Remember choice travels back with the password, because the loop itself saves
        // nothing and its caller has to know whether to.
        EXPECT_EQ(run.answer, typed("right", rememberIt));
    }
}

// The vault is tried with real listings of an archive whose names are encrypted.
class VaultRetries : public ::testing::Test {
protected:
    // The -mhe=on switch encrypts the file names too, so even listing this archive needs the
    // password. That makes a listing job a true check of a password here.
    void SetUp() override {
        scratch.write("note.txt", "hello\n");
        scratch.run("7zz a -p" + rightPassword + " -mhe=on locked.7z note.txt");
        harness.coordinator.vaultAutoTry = [] { return true; };
        // Counts every job that ends in the queue, so the tests can tell how many attempts were
        // made, with or without a prompt.
        QObject::connect(&harness.queue, &JobQueue::jobEnded, [this] { ++jobsRun; });
    }

    ArchiveSource source() const { return ArchiveSource::forFile(Url::fileUrl((scratch / "locked.7z").string())); }

    // Submits one queue job for each attempt and waits for its result. The jobs go straight to the
    // queue, which keeps these tests to the loop's own behaviour.
    JobCoordinator::PasswordAttempt listing() {
        return [this](std::optional<std::string> password) -> QCoro::Task<JobQueue::Result> {
            const auto id = harness.queue.submit(Uuid::random(), "locked.7z",
                                                 JobCoordinator::makeListWork(source(), password, std::nullopt, {}));
            co_return co_await harness.queue.result(id);
        };
    }

    // `triesVault` decides whether saved passwords come before the prompt. The hook accepts any
    // hit as it stands, since with encrypted names a listing that opened has proved its password.
    JobCoordinator::PasswordLoop loop(PasswordPromptAction action, bool triesVault) {
        return {.archiveName = "locked.7z",
                .action = action,
                .triesVault = triesVault,
                .source = source(),
                .acceptVaultHit = [](const JobCoordinator::VaultHit &) { return true; }};
    }

    // Goes through the whole list flow and not just the loop, for the tests in which a password
    // has to be saved afterwards.
    std::optional<JobCoordinator::ListAnswer> listThroughTheFlow() {
        return awaitTask<std::optional<JobCoordinator::ListAnswer>>(
            [&] { return harness.coordinator.list(source(), std::nullopt, std::nullopt, {}, {}); });
    }

    // Lists through the flow with `vault`, the prompt answering the right password and asking to remember it.
    std::optional<JobCoordinator::ListAnswer> listRememberingInto(PasswordVaultStore &vault) {
        // The coordinator keeps this pointer after the call. A test that passes a local vault puts
        // the harness's own back before its vault goes out of scope.
        harness.coordinator.setVault(&vault);
        // Without automatic trying the prompt is sure to be asked, and its answer is what gets
        // saved.
        harness.coordinator.vaultAutoTry = [] { return false; };
        prompt.answers = {typed(rightPassword, true)};
        prompt.install(harness.coordinator);
        return listThroughTheFlow();
    }

    // Takes the loop by value and moves it on; the wait ends when the loop has a result or the
    // prompt was dismissed.
    JobCoordinator::PasswordRun run(JobCoordinator::PasswordLoop passwordLoop) {
        return awaitTask<JobCoordinator::PasswordRun>(
            [&] { return harness.coordinator.runPasswordLoop(std::move(passwordLoop), listing()); });
    }

    const std::string rightPassword = "Tr0ub4dor-right";
    testing::ScratchFolder scratch;
    CoordinatorHarness harness;
    ScriptedPrompt prompt;
    int jobsRun = 0;
};

TEST_F(VaultRetries, TriesEverySavedPasswordOneJobEachBeforeAsking) {
    // None of these opens the archive. They share the prefix "wrong-", so one search of the log
    // covers all three.
    for (const auto *saved : {"wrong-1", "wrong-2", "wrong-3"}) {
        harness.vault.add(saved, "other");
    }
    prompt.install(harness.coordinator);
    // Captures from before the run, so the messages of every attempt are there to be searched for
    // a password.
    ScopedLogCapture log;
    const auto result = run(loop(PasswordPromptAction::open, true));
    // The script is empty, so the one prompt is dismissed and the run ends without a result.
    EXPECT_FALSE(result.result.has_value());
    // The first prompt says how many saved passwords were tried in vain, where it would otherwise
    // say that one is required.
    EXPECT_EQ(prompt.reasons, Reasons{PasswordPromptReason::vaultFailed(3)});
    EXPECT_EQ(prompt.actions, std::vector<PasswordPromptAction>{PasswordPromptAction::open});
    EXPECT_EQ(jobsRun, 4); // the first listing, then one per saved password
    for (const auto &record : log.sink().records()) {
        EXPECT_EQ(record.message.find("wrong-"), std::string::npos) << record.message;
    }
}

// A keyring waiting on its unlock prompt holds up no window while the saved passwords are read to be tried.
TEST_F(VaultRetries, SavedPasswordsAreReadWithoutHoldingUpTheWindows) {
    testing::WaitingCredentialStore waiting;
    PasswordVaultStore vault{harness.store.container, harness.store.publisher, waiting};
    // The store has to let the password in before it is held again: adding it while the store
    // waits would block the setup itself. Held once more, it stops the next read.
    waiting.release();
    vault.add(rightPassword, "locked");
    waiting.hold();
    harness.coordinator.setVault(&vault);
    prompt.install(harness.coordinator);
    std::optional<JobCoordinator::PasswordRun> result;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto running = harness.coordinator.runPasswordLoop(loop(PasswordPromptAction::open, true), listing());
        result.emplace(co_await running);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isWaiting(); }, 30000));
    bool windowRuns = false;
    // A zero timer fires when the main event loop gets a turn. It does so here while the read is
    // still held, which shows that the read does not sit on the main thread.
    QTimer::singleShot(0, [&] { windowRuns = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowRuns; }, 30000));
    waiting.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 120000));
    // The saved password opened the archive once it could be read, so no prompt was needed.
    EXPECT_TRUE(result->vaultHit.has_value());
    EXPECT_TRUE(prompt.reasons.empty());
    // The local vault and its store are destroyed when the test returns, while the harness lives
    // on in the fixture, so its pointer is put back first.
    harness.coordinator.setVault(&harness.vault);
}

TEST_F(VaultRetries, StopsAtTheSavedPasswordThatOpensAndMarksItUsed) {
    harness.vault.add("wrong-1", "other");
    const auto right = harness.vault.add(rightPassword, "locked");
    harness.vault.add("never-tried", "other");
    // Newest first among the unused: never-tried, right, wrong-1.
    prompt.install(harness.coordinator);
    const auto result = run(loop(PasswordPromptAction::extract, true));
    ASSERT_TRUE(result.vaultHit.has_value());
    EXPECT_EQ(result.vaultHit->id, right->id);
    // The hit brings along the listing made with its password, so the archive need not be listed a
    // second time.
    EXPECT_FALSE(result.vaultHit->listing->tree.entries().empty());
    EXPECT_TRUE(prompt.reasons.empty());
    // The listing without a password, then never-tried, then the right one: the search stops there
    // and wrong-1 gets no job.
    EXPECT_EQ(jobsRun, 3);
    EXPECT_EQ(harness.vault.entries().size(), 3U);
    // Being marked as used moves the password to the front of the candidates, ahead of the newer
    // one that has not been used.
    EXPECT_EQ(QCoro::waitFor(harness.vault.candidates()).front().id, right->id);
}

TEST_F(VaultRetries, ATestAsksAtOnceAndNeverTriesTheVault) {
    harness.vault.add(rightPassword, "locked");
    prompt.install(harness.coordinator);
    // The vault holds the right password, but the loop is told not to try it. With an empty script
    // the prompt is dismissed at once, which leaves the single job made without a password.
    run(loop(PasswordPromptAction::test, false));
    EXPECT_EQ(prompt.reasons, Reasons{PasswordPromptReason::required()});
    EXPECT_EQ(jobsRun, 1);
}

TEST_F(VaultRetries, WithoutAutomaticTryingTheFirstPromptSaysRequired) {
    harness.vault.add(rightPassword, "locked");
    // The vault is not touched although it could open the archive, so the prompt must not claim
    // that saved passwords failed.
    harness.coordinator.vaultAutoTry = [] { return false; };
    // Typed with Remember, so the flow saves a password the vault has already. The save may finish
    // after the listing is returned, which is why the note is polled for.
    prompt.answers = {typed(rightPassword, true)};
    prompt.install(harness.coordinator);
    const auto result = listThroughTheFlow();
    EXPECT_EQ(prompt.reasons, Reasons{PasswordPromptReason::required()});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<JobCoordinator::Listing>(*result));
    // Saving a password already saved keeps one entry and takes the new note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.vault.entries()[0].note == "locked.7z"; }, 30000));
    // The entry was added with the note "locked" and is updated in place, so no duplicate appears.
    EXPECT_EQ(harness.vault.entries().size(), 1U);
}

// A keyring that keeps nothing: the archive opens all the same, and the user who asked to remember its password
// reads that it was not saved, and why.
TEST_F(VaultRetries, APasswordTheKeyringDoesNotKeepIsReportedNotLost) {
    testing::RefusingCredentialStore refusing;
    PasswordVaultStore vault{harness.store.container, harness.store.publisher, refusing};
    const auto result = listRememberingInto(vault);
    // The failed save must not turn a good listing into a failure: the two are reported apart.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<JobCoordinator::Listing>(*result));
    // The listing is returned without waiting for the save, so the toast that reports the refusal
    // may come later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.toastText().isEmpty(); }, 30000));
    // No entry is listed for a password whose secret was not kept.
    EXPECT_TRUE(vault.entries().empty());
    EXPECT_EQ(harness.toastText().toStdString(),
              PasswordVaultStore::saveFailureText(CredentialStoreError::keychain(KeychainStatus::unavailable)));
    // The coordinator must not keep pointing at the local vault once this test returns.
    harness.coordinator.setVault(&harness.vault);
}

// A keyring waiting on its unlock prompt holds up neither the archive nor the windows: the listing is there while
// the password is still being saved, which the vault lists once the keyring has kept it.
TEST_F(VaultRetries, ARememberedPasswordIsSavedWithoutHoldingUpTheListing) {
    testing::WaitingCredentialStore waiting;
    PasswordVaultStore vault{harness.store.container, harness.store.publisher, waiting};
    // The store is still waiting while this returns, so the flow cannot have waited for the save.
    const auto result = listRememberingInto(vault);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<JobCoordinator::Listing>(*result));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isWaiting(); }, 30000));
    // The entry appears after its secret has been kept, not before, so the list does not name a
    // password that could still be refused.
    EXPECT_TRUE(vault.entries().empty());
    EXPECT_FALSE(harness.coordinator.isIdle()) << "a quit when done now would keep the secret and lose its entry";
    waiting.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return vault.entries().size() == 1; }, 30000));
    // The coordinator may count the save as done a little after the entry shows, so idleness is
    // polled for as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000));
    harness.coordinator.setVault(&harness.vault);
}

// Without a hook the built-in sheet asks on the job's window and its answer drives the real listing job.
TEST_F(VaultRetries, TheBuiltInSheetAnswersTheJob) {
    // Both rounds type the right password and differ in the last key, so the second shows that a
    // dismissed sheet does not pass on what was typed into it.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "typed and accepted" : "escaped");
        QWidget parent;
        parent.resize(500, 300);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ScopedLogCapture log;
        // The vault is left out, so the first listing fails and leads straight to the sheet.
        auto passwordLoop = loop(PasswordPromptAction::open, false);
        passwordLoop.window = &parent;
        std::optional<JobCoordinator::PasswordRun> result;
        spawnOnMain([&]() -> QCoro::Task<> {
            // Named and kept in this coroutine's frame, so the lambda, whose captures the attempts
            // read, lives until the loop is done with them.
            auto attempt = [&](std::optional<std::string> password) -> QCoro::Task<JobQueue::Result> {
                const auto id = harness.queue.submit(
                    Uuid::random(), "locked.7z", JobCoordinator::makeListWork(source(), password, std::nullopt, {}));
                co_return co_await harness.queue.result(id);
            };
            auto run = harness.coordinator.runPasswordLoop(std::move(passwordLoop), attempt);
            result.emplace(co_await run);
        });

        // The sheet is made by the coordinator some time after the first job has failed, so the
        // view is looked up repeatedly until it exists and is visible.
        PasswordPromptView *view = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                view = parent.findChild<PasswordPromptView *>();
                return view != nullptr && view->isVisible();
            },
            60000));
        auto *sheet = qobject_cast<QDialog *>(view->window());
        ASSERT_NE(sheet, nullptr);
        // Modal to its own window, so the sheet blocks the parent that asked and no other window.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), &parent);
        EXPECT_EQ(sheet->windowTitle().toStdString(), L10n::format("password.title %@", {std::string("locked.7z")}));
        sheet->activateWindow();
        // The keys are sent once the sheet is active, as the text field needs the focus of an
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        auto *field = view->findChild<QLineEdit *>();
        QTest::keyClicks(field, QString::fromStdString(rightPassword));
        // Searched after typing, when the password is in the field: an accessible name that held
        // it would let assistive tools read it out.
        for (auto *widget : sheet->findChildren<QWidget *>()) {
            EXPECT_FALSE(widget->accessibleName().contains(QString::fromStdString(rightPassword)));
        }
        QTest::keyClick(field, accept ? Qt::Key_Return : Qt::Key_Escape);

        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        // The view may be deleted after the result has arrived. Waiting for that keeps the lookup
        // from finding an old sheet and leaves the parent without a child in use.
        EXPECT_TRUE(QTest::qWaitFor([&] { return parent.findChild<PasswordPromptView *>() == nullptr; }, 60000));
        // Accepting gives the result of a second, successful listing; escaping gives none.
        EXPECT_EQ(result->result.has_value(), accept);
        if (accept) {
            EXPECT_NE(result->result->outcome()->listing(), nullptr);
            // Offered, but not asked for: nothing is saved.
            EXPECT_TRUE(harness.vault.entries().empty());
        }
        // Checked in both rounds, because a password that was typed and then dismissed must stay
        // out of the log as well.
        for (const auto &record : log.sink().records()) {
            EXPECT_EQ(record.message.find(rightPassword), std::string::npos) << record.message;
        }
    }
}

// Saved passwords are judged on the data, not on a listing that plain names pass with any password: through the real
// listing and extraction flows (a window's Extract, and the quiet extraction of a preview), with real archives.
TEST(SavedPasswords, OnlyOneThatOpensTheDataIsTakenAndMarkedUsed) {
    const std::string right = "Tr0ub4dor-right";
    struct Archive {
        const char *name;
        const char *file;
        std::string command;
    };
    // The first archive cannot be listed without its password. The other three can, so for them
    // the extraction has to find out whether a saved password is right.
    const std::vector<Archive> archives{
        {"7z with encrypted names", "locked.7z", "7zz a -mhe=on -p" + right + " locked.7z in"},
        {"7z with plain names", "locked.7z", "7zz a -p" + right + " locked.7z in"},
        {"AES zip", "locked.zip", "7zz a -tzip -mem=AES256 -p" + right + " locked.zip in"},
        {"ZipCrypto zip", "locked.zip", "7zz a -tzip -mem=ZipCrypto -p" + right + " locked.zip in"},
    };
    struct Saved {
        const char *name;
        // In the vault's order of trying; a typed answer when none opens.
        std::vector<std::string> passwords;
        Reasons reasons;
    };
    // The reasons are those of the complete request, listing and extraction together. A prompt is
    // expected just where no saved password opens the archive, and it counts the single one that
    // failed.
    const std::vector<Saved> vaults{
        {"saved right", {right}, {}},
        {"saved wrong", {"wrong-1"}, {PasswordPromptReason::vaultFailed(1)}},
        {"two saved, the wrong one first", {"wrong-1", right}, {}},
    };
    // Four archives, three vaults and two ways to extract make 24 rounds. Each has its own folder
    // and harness, so no output, vault entry or record carries over.
    for (const auto &archive : archives) {
        for (const auto &saved : vaults) {
            for (const bool quiet : {false, true}) {
                SCOPED_TRACE(std::string(archive.name) + ", " + saved.name + (quiet ? ", previewed" : ", extracted"));
                testing::ScratchFolder scratch;
                scratch.write("in/small.txt", "small\n");
                scratch.write("in/large.txt", std::string(100'000, 'x'));
                scratch.run(archive.command);
                CoordinatorHarness harness;
                harness.coordinator.vaultAutoTry = [] { return true; };
                // A wrong one used before is tried first, as the vault ranks the recently used.
                const Date usedBefore = now() - std::chrono::hours(24);
                std::vector<Uuid> ids;
                for (const auto &password : saved.passwords) {
                    // The ids keep the order of `passwords`, so an index at the end leads from a
                    // password to its vault entry.
                    ids.push_back(harness.vault.add(password, "")->id);
                    if (password != right) {
                        harness.vault.markUsed(ids.back(), usedBefore);
                    }
                }
                // Scripted in every round but needed just where the vault fails. A second prompt
                // would find no answer, and the request would end without a result.
                ScriptedPrompt prompt{{typed(right)}};
                prompt.install(harness.coordinator);

                const auto source = ArchiveSource::forFile(Url::fileUrl((scratch / archive.file).string()));
                // Listed without a password: with plain names this succeeds at once and settles
                // nothing about the saved ones, while encrypted names bring the vault in here
                // already.
                const auto listed = awaitTask<std::optional<JobCoordinator::ListAnswer>>(
                    [&] { return harness.coordinator.list(source, std::nullopt, std::nullopt, {}, {}); });
                ASSERT_TRUE(listed && std::holds_alternative<JobCoordinator::Listing>(*listed));
                const auto &listing = std::get<JobCoordinator::Listing>(*listed);
                const auto out = Url::fileUrl((scratch / "out").string(), true);
                // Whatever password the listing was opened with is passed on, so an archive with
                // encrypted names does not have to search for it again.
                JobCoordinator::ExtractRequest request{
                    .listing = listing.listing,
                    .options = {.destination = ExtractDestination::custom(out), .password = listing.password},
                    .quiet = quiet};
                const auto extracted = awaitTask<std::optional<JobResult>>(
                    [&] { return harness.coordinator.extract(std::move(request)); });

                ASSERT_TRUE(extracted.has_value());
                EXPECT_TRUE(extracted->isCompleteSuccess());
                EXPECT_EQ(testing::readFile(scratch / "out/in/small.txt"), "small\n");
                // The list is compared as a whole, so a prompt during the listing and another
                // during the extraction would both show up.
                EXPECT_EQ(prompt.reasons, saved.reasons);
                for (std::size_t index = 0; index < ids.size(); ++index) {
                    const auto entry = std::ranges::find(harness.vault.entries(), ids[index], &VaultEntry::id);
                    if (saved.passwords[index] == right) {
                        // An entry that had not been used before now has a date, so the password
                        // that opened the data was marked.
                        EXPECT_TRUE(entry->lastUsedAt.has_value());
                    } else {
                        // A wrong one keeps its date from a day ago. Had it been marked because a
                        // plain listing seemed to accept it, the date would be a new one.
                        EXPECT_EQ(entry->lastUsedAt, usedBefore);
                    }
                }
                // Attempts with a wrong saved password fail inside the request, and those failures
                // must not be left behind as failed tasks.
                for (const auto &record : harness.tasks.records()) {
                    EXPECT_NE(record.state.kind(), TaskState::Case::failed) << record.state.reason();
                }
                EXPECT_TRUE(harness.errorsShown.empty());
            }
        }
    }
}

// Extract Here, a batch and a link hand a zip over whole; one that needs its password goes on from the first pass
// as the same request: one task, which ends finished whether the password was saved or typed.
TEST(SavedPasswords, AnEncryptedZipExtractedWholeIsOneFinishedTask) {
    const std::string right = "Tr0ub4dor-right";
    struct Archive {
        const char *name;
        std::string command;
    };
    // Both kinds of zip encryption leave the names readable, so it is the data that asks for the
    // password.
    const std::vector<Archive> archives{
        {"AES zip", "7zz a -tzip -mem=AES256 -p" + right + " locked.zip in"},
        {"ZipCrypto zip", "7zz a -tzip -mem=ZipCrypto -p" + right + " locked.zip in"},
    };
    for (const auto &archive : archives) {
        for (const bool saved : {true, false}) {
            SCOPED_TRACE(std::string(archive.name) + (saved ? ", saved" : ", typed"));
            testing::ScratchFolder scratch;
            scratch.write("in/small.txt", "small\n");
            scratch.run(archive.command);
            CoordinatorHarness harness;
            harness.coordinator.vaultAutoTry = [] { return true; };
            if (saved) {
                harness.vault.add(right, "");
            }
            // Installed in both rounds. With the password saved, the script has to stay unused,
            // which the count of reasons confirms.
            ScriptedPrompt prompt{{typed(right)}};
            prompt.install(harness.coordinator);

            const auto out = Url::fileUrl((scratch / "out").string(), true);
            JobCoordinator::WholeExtractRequest request{
                .source = ArchiveSource::forFile(Url::fileUrl((scratch / "locked.zip").string())),
                .options = {.destination = ExtractDestination::custom(out)}};
            // Makes sure that this request really takes the path without a listing; otherwise the
            // rest would pass or fail for a different flow. It is asked before the request is
            // moved away.
            ASSERT_TRUE(harness.coordinator.extractsWithoutListing(request.source, request.options));
            const auto extracted = awaitTask<std::optional<JobResult>>(
                [&] { return harness.coordinator.extractWhole(std::move(request)); });

            ASSERT_TRUE(extracted.has_value());
            EXPECT_TRUE(extracted->isCompleteSuccess());
            EXPECT_EQ(testing::readFile(scratch / "out/in/small.txt"), "small\n");
            // The saved password is used without a question, the typed one takes exactly one.
            EXPECT_EQ(prompt.reasons.size(), saved ? 0U : 1U);
            // The first pass, which stops for the password, and the extraction that follows it
            // belong to the same record; two records would mean that the second part began as a
            // new task.
            ASSERT_EQ(harness.tasks.records().size(), 1U);
            EXPECT_EQ(harness.tasks.records().front().state, TaskState::finished());
            EXPECT_TRUE(harness.errorsShown.empty());
        }
    }
}


// A request whose first job failed for its password waits for the user's answer: its one record says it waits
// (queued, not running), and a dismissed prompt ends it as cancelled, not as the failure that led to the question.
// Each flow's first prompt is answered with another wrong password, its second dismissed.
TEST(RequestTasks, APasswordPromptGivenUpEndsTheOneRecordCancelledAndTheRecordWaitsMeanwhile) {
    // Stands in for an encrypted archive: no password and a wrong one fail with different errors.
    // The prompts here do not supply the right one, so every operation built on it keeps failing.
    const auto locked = [](const std::optional<std::string> &password) {
        if (!password) {
            throw ArchiveError::passwordRequired();
        }
        if (*password != "right") {
            throw ArchiveError::wrongPassword();
        }
    };
    const auto plainListing = [](const ArchiveSource &, const std::optional<std::string> &,
                                 const std::optional<NameEncoding> &,
                                 const std::vector<NameEncoding> &) { return testing::listingOf(testing::archive); };
    const auto lockedListing = [locked](const ArchiveSource &, const std::optional<std::string> &password,
                                        const std::optional<NameEncoding> &, const std::vector<NameEncoding> &) {
        locked(password);
        return testing::listingOf(testing::archive);
    };
    // The first pass fails for its password whatever it is given, which sends the request on to
    // the listing and then the listed extraction.
    const auto failedWhole = [](const ArchiveSource &, const ExtractOptions &, const std::vector<NameEncoding> &,
                                const ExtractHooks &, const ExecutionPlan &) -> WholeExtraction {
        throw ArchiveError::passwordRequired();
    };
    const auto lockedExtract = [locked](const ListResult &, const ExtractPlan &,
                                        const std::optional<std::string> &password, const ExtractHooks &,
                                        const ExecutionPlan &) {
        locked(password);
        return testing::jobResult(1);
    };
    const auto lockedTest = [locked](const ListResult &, const std::optional<std::string> &password,
                                     const TestOperation::ProgressCallback &, const ExecutionPlan &) {
        locked(password);
        return TestResult{};
    };
    const ExtractOptions toFolder{.destination = ExtractDestination::custom(testing::outputFolder)};
    // A whole extraction that fails for its password, and goes on after a listing made by `list`.
    const auto wholeExtraction = [&](decltype(ArchiveOperations::list) list) {
        return [&, list](CoordinatorHarness &harness) {
            harness.coordinator.operations.extractWhole = failedWhole;
            harness.coordinator.operations.list = list;
            harness.coordinator.operations.extract = lockedExtract;
            awaitTask<std::optional<JobResult>>([&] {
                return harness.coordinator.extractWhole(
                    {.source = ArchiveSource({testing::archive}, std::nullopt), .options = toFolder});
            });
        };
    };
    struct Case {
        const char *name;
        std::function<void(CoordinatorHarness &)> run;
    };
    const std::vector<Case> cases{
        {"a whole extraction goes on after its listing", wholeExtraction(plainListing)},
        {"a whole extraction whose names need the password to be listed", wholeExtraction(lockedListing)},
        {"a listed extraction",
         [&](CoordinatorHarness &harness) {
             harness.coordinator.operations.extract = lockedExtract;
             awaitTask<std::optional<JobResult>>([&] {
                 return harness.coordinator.extract(
                     {.listing = testing::sharedListingOf(testing::archive), .options = toFolder});
             });
         }},
        {"a test",
         [&](CoordinatorHarness &harness) {
             harness.coordinator.operations.test = lockedTest;
             awaitTask<std::optional<TestResult>>([&] {
                 return harness.coordinator.test(testing::sharedListingOf(testing::archive), std::nullopt, nullptr);
             });
         }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CoordinatorHarness harness;
        std::vector<TaskState> statesAtPrompts;
        int prompts = 0;
        harness.coordinator.passwordPrompt = [&](std::string, PasswordPromptReason, PasswordPromptAction,
                                                 JobCoordinator::Window)
            -> QCoro::Task<std::optional<PasswordAnswer>> {
            // Notes the state of every record at the moment of each prompt. Two prompts with one
            // record give two states, and a stray second record would add more.
            for (const auto &record : harness.tasks.records()) {
                statesAtPrompts.push_back(record.state);
            }
            // The first prompt gets a wrong password and leads to another failed job; the second
            // is dismissed.
            co_return ++prompts == 1 ? typed("still-wrong") : std::nullopt;
        };

        testCase.run(harness);

        // Queued at both prompts: the record neither stays running nor shows the failure of the
        // job that led to the question.
        EXPECT_EQ(statesAtPrompts, (std::vector<TaskState>{TaskState::queued(), TaskState::queued()}));
        ASSERT_EQ(harness.tasks.records().size(), 1U);
        // The last job failed with a wrong password, yet it is the user's dismissal that ends the
        // request, so the record reads cancelled.
        EXPECT_EQ(harness.tasks.records().front().state, TaskState::cancelled());
        // A dismissed prompt is the user's own decision, so no alert follows it.
        EXPECT_TRUE(harness.errorsShown.empty());
    }
}

} // namespace
} // namespace kestro
