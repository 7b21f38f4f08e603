/*
 * Runs the coordinator's test and list flows with their operations replaced by lambdas, so no
 * archive is read, and checks the prompts, alerts, reports, toasts and records that follow. The
 * lambdas steer a flow by throwing an ArchiveError or returning a made-up result. answerPrompts
 * scripts the user's side and logs every question, and runTest sends one fixed listing through the
 * test flow. An empty answer from a flow means that it ended without a result; a listing that
 * failed for another reason than access or password comes back as an error inside the answer.
 */
#include <coroutine>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;
using Prompt = std::pair<PasswordPromptReason, PasswordPromptAction>;

using testing::archive;

// Answers every prompt with the next password, records each question, and dismisses once out of answers.
void answerPrompts(CoordinatorHarness &harness, std::vector<Prompt> &asked, std::vector<std::string> answers) {
    // The closure owns the answers but refers to `asked`, which must outlive the flow. That list
    // is also the counter, so it has to be empty when the script starts.
    harness.coordinator.passwordPrompt =
        [&asked, answers = std::move(answers)](std::string, PasswordPromptReason reason, PasswordPromptAction action,
                                               JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
        // Read before the question is logged, so the first prompt takes answer 0. With one answer,
        // the second prompt has index 1 and is dismissed.
        const auto index = asked.size();
        asked.emplace_back(reason, action);
        if (index >= answers.size()) {
            co_return std::nullopt;
        }
        // The false declines to remember the password, which keeps the vault out of these tests.
        co_return PasswordAnswer{answers[index], false};
    };
}

// A folder with four pictures: five entries, four files.
SharedListing fourPicturesInAFolder() {
    std::vector<ArchiveEntry> entries(1);
    entries[0].path = EntryPath("photos/");
    entries[0].isDirectory = true;
    for (const auto *name : {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/d.jpg"}) {
        ArchiveEntry entry;
        // Taken before the push, so it equals the entry's place in the list: 1 for a.jpg up to 4
        // for d.jpg, after the folder at 0.
        entry.index = std::ssize(entries);
        entry.path = EntryPath(name);
        entries.push_back(entry);
    }
    return testing::sharedListingOf(archive, std::move(entries));
}

// `accepted` is optional: left out, the flow gets an empty function and has nobody to tell which
// password worked.
std::optional<TestResult> runTest(CoordinatorHarness &harness, std::optional<std::string> password,
                                  std::function<void(const std::string &)> accepted = {}) {
    return awaitTask<std::optional<TestResult>>(
        [&] { return harness.coordinator.test(fourPicturesInAFolder(), password, nullptr, accepted); });
}

// The caller's password is the first of three attempts. "first" fails and leaves 2, "second" fails
// and leaves 1, and "third" uses up the last, so the flow alerts instead of asking a third time.
TEST(JobCoordinatorTestFlow, ThreeWrongPasswordsAskTwiceThenAlertAndLeaveOneFailedRecord) {
    CoordinatorHarness harness;
    // The return type is spelled out because a body that just throws would otherwise be deduced as
    // returning void.
    harness.coordinator.operations.test =
        [](const ListResult &, const std::optional<std::string> &, const TestOperation::ProgressCallback &,
           const ExecutionPlan &) -> TestResult { throw ArchiveError::wrongPassword(); };
    std::vector<Prompt> asked;
    answerPrompts(harness, asked, {"second", "third"});
    EXPECT_FALSE(runTest(harness, "first").has_value());
    EXPECT_EQ(asked, (std::vector<Prompt>{{PasswordPromptReason::wrong(2), PasswordPromptAction::test},
                                          {PasswordPromptReason::wrong(1), PasswordPromptAction::test}}));
    EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{ArchiveError::wrongPassword()});
    // The three attempts were separate jobs but one request, so they share a record, and it
    // carries the final error.
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().state,
              TaskState::failed(JobCoordinator::reasonLine(ArchiveError::wrongPassword())));
    // The folder is asked once for the whole call.
    EXPECT_EQ(harness.broker.asked.size(), 1U);
    EXPECT_EQ(harness.broker.stopped.size(), 1U);
}

TEST(JobCoordinatorTestFlow, AMissingPasswordIsAskedForAndTheOneThatWorkedIsHandedBack) {
    CoordinatorHarness harness;
    harness.coordinator.operations.test = [](const ListResult &, const std::optional<std::string> &password,
                                             const TestOperation::ProgressCallback &, const ExecutionPlan &) {
        // The first attempt comes without a password and fails as required, not as wrong, which is
        // what the prompt's reason has to reflect.
        if (!password) {
            throw ArchiveError::passwordRequired();
        }
        TestResult result;
        // Counts the folder along with its four files; the toast must arrive at 4, not at this
        // number.
        result.checkedEntries = 5;
        return result;
    };
    std::vector<Prompt> asked;
    answerPrompts(harness, asked, {"secret"});
    std::vector<std::string> accepted;
    const auto result =
        runTest(harness, std::nullopt, [&](const std::string &password) { accepted.push_back(password); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(asked, (std::vector<Prompt>{{PasswordPromptReason::required(), PasswordPromptAction::test}}));
    // The callback hears of the password once, after it has worked, and is not called for the
    // attempt made without one.
    EXPECT_EQ(accepted, std::vector<std::string>{"secret"});
    EXPECT_EQ(harness.coordinator.lastTest(), result);
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().state, TaskState::finished());
    // Its files, as the archive window counts them, not every entry checked.
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.testPassed %@ %lld", {"photos.zip", 4LL}));
}

TEST(JobCoordinatorTestFlow, FailedEntriesOpenTheReportAndAreKeptInTheResult) {
    CoordinatorHarness harness;
    harness.coordinator.operations.test = [](const ListResult &, const std::optional<std::string> &,
                                             const TestOperation::ProgressCallback &, const ExecutionPlan &) {
        TestResult result;
        result.checkedEntries = 3;
        // With 3 entries checked and 1 failed, the report must show 2 as succeeded.
        result.failures = {EntryFailure{"b.jpg", ArchiveError::crcMismatch("b.jpg")}};
        return result;
    };
    std::optional<JobResult> reported;
    // A test reuses the report made for jobs that write files: its result is turned into a
    // JobResult with no output, and the folder that holds the archive stands in as the
    // destination.
    harness.coordinator.reportPresenter = [&](std::string name, JobResult result, Url destination, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        EXPECT_EQ(name, "photos.zip");
        EXPECT_EQ(destination, archive.deletingLastPathComponent());
        reported = std::move(result);
        co_return ResultReportChoice::retryFailed;
    };
    const auto result = runTest(harness, std::nullopt);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->failures.size(), 1U);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->succeededEntries, 2);
    EXPECT_TRUE(reported->outputURLs.empty());
    // The report takes the place of the toast; a test with failures does not also announce itself
    // as passed.
    EXPECT_TRUE(harness.toastText().isEmpty());
}

// The shown count is of files, as the window's status bar and the toast count them: a folder is no item to test.
TEST(JobCoordinatorTestFlow, TheProgressCountsFilesNotTheirFolders) {
    CoordinatorHarness harness;
    harness.coordinator.operations.test = [](const ListResult &, const std::optional<std::string> &,
                                             const TestOperation::ProgressCallback &, const ExecutionPlan &) {
        return TestResult{};
    };
    std::vector<std::int64_t> totals;
    // The totals are collected at each change because the entry is gone again when the run
    // returns.
    QObject::connect(&harness.progress, &ProgressPresenter::entriesChanged, [&] {
        for (const auto &entry : harness.progress.entries()) {
            totals.push_back(entry.progress.totalEntries);
        }
    });
    ASSERT_TRUE(runTest(harness, std::nullopt).has_value());
    ASSERT_FALSE(totals.empty());
    // The first total seen is the right one already, so the count does not start at five entries
    // and drop to four later.
    EXPECT_EQ(totals.front(), 4);
}

TEST(JobCoordinatorTestFlow, RefusedAccessRunsAndRecordsNothing) {
    CoordinatorHarness harness;
    bool ran = false;
    harness.coordinator.operations.test = [&](const ListResult &, const std::optional<std::string> &,
                                              const TestOperation::ProgressCallback &, const ExecutionPlan &) {
        ran = true;
        return TestResult{};
    };
    // Access is asked for the folder that holds the archive, so refusing the folder is enough to
    // stop the test of the file in it.
    harness.broker.refused = {"/data/in"};
    EXPECT_FALSE(runTest(harness, std::nullopt).has_value());
    EXPECT_FALSE(ran);
    // Access is settled before the record is made, so a refusal leaves no failed task behind, just
    // the alert.
    EXPECT_TRUE(harness.tasks.records().empty());
    EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{ArchiveError::permissionDenied("/data/in")});
}

// A damaged archive beside a cancelled one: each flow reports its own job's error, whatever ended last.
TEST(JobCoordinatorTestFlow, EachRunReportsItsOwnJobsError) {
    CoordinatorHarness harness;
    harness.coordinator.operations.test = [](const ListResult &listing, const std::optional<std::string> &,
                                             const TestOperation::ProgressCallback &,
                                             const ExecutionPlan &) -> TestResult {
        // Both runs share this one operation, and the file name decides which error each of them
        // gets.
        if (listing.source.fileName() == "broken.zip") {
            throw ArchiveError::damaged(DamageReason::headerCorrupt);
        }
        throw ArchiveError::cancelled();
    };
    // The outer optional says that the flow has returned, the inner one is its answer. Both flows
    // end with an empty answer, so one level could not tell finished from still running.
    std::optional<std::optional<TestResult>> broken;
    std::optional<std::optional<TestResult>> cancelled;
    spawnOnMain([&]() -> QCoro::Task<> {
        broken = co_await harness.coordinator.test(testing::sharedListingOf(Url::fileUrl("/data/in/broken.zip")),
                                                   std::nullopt, nullptr);
    });
    spawnOnMain([&]() -> QCoro::Task<> {
        cancelled = co_await harness.coordinator.test(testing::sharedListingOf(archive), std::nullopt, nullptr);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return broken.has_value() && cancelled.has_value(); }, 30000));
    // The cancelled run shows nothing, so one alert remains, and it carries the damage error
    // whichever of the two jobs ended last.
    EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{ArchiveError::damaged(DamageReason::headerCorrupt)});
}

TEST(JobCoordinatorListFlow, WrongPasswordsAreAskedAgainAndTheListingCarriesTheOneThatOpened) {
    CoordinatorHarness harness;
    int jobs = 0;
    harness.coordinator.operations.list = [&](const ArchiveSource &source, const std::optional<std::string> &password,
                                              const std::optional<NameEncoding> &, const std::vector<NameEncoding> &) {
        ++jobs;
        // A missing password compares unequal to "right" as well, so it would be answered as
        // wrong, too.
        if (password != "right") {
            throw ArchiveError::wrongPassword();
        }
        return testing::listingOf(source.primaryURL());
    };
    std::vector<Prompt> asked;
    answerPrompts(harness, asked, {"right"});
    const auto answer = awaitTask<std::optional<JobCoordinator::ListAnswer>>([&] {
        return harness.coordinator.list(ArchiveSource({archive}, std::nullopt), "wrong", std::nullopt, {}, nullptr);
    });
    ASSERT_TRUE(answer.has_value());
    // An answer holds either a listing or an error; the pointer is null for the error and is
    // checked before use.
    const auto *listing = std::get_if<JobCoordinator::Listing>(&*answer);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->password, "right");
    EXPECT_EQ(asked, (std::vector<Prompt>{{PasswordPromptReason::wrong(2), PasswordPromptAction::open}}));
    // One job for "wrong" and one for "right": every attempt is a job of its own.
    EXPECT_EQ(jobs, 2);
    // A listing is light: no record, no progress entry.
    EXPECT_TRUE(harness.tasks.records().empty());
    EXPECT_TRUE(harness.progress.entries().empty());
}

TEST(JobCoordinatorListFlow, OtherFailuresAreReturnedUnshownAndRefusedAccessRunsNothing) {
    CoordinatorHarness harness;
    harness.coordinator.operations.list =
        [](const ArchiveSource &, const std::optional<std::string> &, const std::optional<NameEncoding> &,
           const std::vector<NameEncoding> &) -> ListResult { throw ArchiveError::damaged(DamageReason::truncated); };
    // Used twice with the same arguments, so that the broker's refusal is the one difference
    // between the two calls.
    const auto listArchive = [&] {
        return awaitTask<std::optional<JobCoordinator::ListAnswer>>([&] {
            return harness.coordinator.list(ArchiveSource({archive}, std::nullopt), std::nullopt, std::nullopt, {},
                                            nullptr);
        });
    };
    const auto answer = listArchive();
    ASSERT_TRUE(answer.has_value());
    // The error is handed to the caller inside the answer and no alert is shown, which leaves it
    // to the caller how to present it.
    EXPECT_EQ(std::get<ArchiveError>(*answer), ArchiveError::damaged(DamageReason::truncated));
    EXPECT_TRUE(harness.errorsShown.empty());

    harness.broker.refused = {"/data/in"};
    // Refused access gives no answer at all, in contrast to the failed listing above, which gave
    // one with an error in it.
    EXPECT_FALSE(listArchive().has_value());
}

} // namespace
} // namespace kestro
