/*
 * Runs the job coordinator's two ways to extract: `extract`, which is given a listing, and
 * `extractWhole`, which gets listing and plan along with its result. Fake operations note the
 * plans and passwords they receive and answer with prepared results or errors, so a test can
 * follow a request through its prompts, alerts, report and retries. The answers of the user are
 * fakes as well, set on the coordinator or the harness before the run. Many expectations rest on
 * the entry order that `listing` fixes, and on what counts as one task record.
 */
#include <coroutine>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"
#include "KestroCore/ExtractPlanner.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;

using testing::archive;
const Url destination = Url::fileUrl("/data/out", true);

// Four pictures, at the top or all in one folder (`root`, with its slash).
SharedListing listing(const std::string &root = "") {
    std::vector<ArchiveEntry> entries;
    for (const auto *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        ArchiveEntry entry;
        // The index is the number of entries added so far: a.jpg is 0, b.jpg 1, c.jpg 2 and d.jpg
        // 3. The retry tests expect these numbers in their selections.
        entry.index = std::ssize(entries);
        // The root is put in front as it is, so it needs its slash: "photos/" gives
        // "photos/a.jpg", while "photos" would give "photosa.jpg".
        entry.path = EntryPath(root + name);
        entry.size = 10;
        entries.push_back(entry);
    }
    return testing::sharedListingOf(archive, std::move(entries));
}

// Flattening is on, but the default listing has its files at the top, so there is no single folder
// to flatten until a test passes a root.
JobCoordinator::ExtractRequest extractRequest() {
    return {.listing = listing(),
            .options = ExtractOptions{.destination = ExtractDestination::custom(destination),
                                      .conflictPolicy = ConflictPolicy::ask,
                                      .flattenSingleRoot = true}};
}

// Takes the request by value, so a test can pass its own and still look at it afterwards. The
// result is empty when the extraction gave none.
std::optional<JobResult> runExtract(CoordinatorHarness &harness,
                                    JobCoordinator::ExtractRequest extract = extractRequest()) {
    return awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.extract(std::move(extract)); });
}

TEST(JobCoordinatorExtract, ACompleteExtractionShowsTheToastAndRunsItsPostActions) {
    CoordinatorHarness harness;
    const ListResult *extracted = nullptr;
    harness.coordinator.operations.extract = [&extracted](const ListResult &listing, const ExtractPlan &plan,
                                                          const std::optional<std::string> &, const ExtractHooks &,
                                                          const ExecutionPlan &) {
        // Keeps the address alone. The test's `extract` still holds the listing when the job is
        // over, so the two addresses can be compared.
        extracted = &listing;
        return testing::jobResult(4, {}, {}, {plan.destinationDirectory.appendingPathComponent("a.jpg")});
    };
    auto extract = extractRequest();
    extract.after.notify = true;
    const auto result = runExtract(harness, extract);
    ASSERT_TRUE(result.has_value());
    // The job reads the request's own listing, not a copy of it.
    EXPECT_EQ(extracted, extract.listing.get());
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.extracted %lld %@", {4LL, "out"}))
        << "the folder the file went to";
    // Just the action that was asked for runs, and it runs once.
    EXPECT_EQ(harness.actions->calls, std::vector<std::string>{"notify"});
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().kind, TaskKind::extract);
    EXPECT_EQ(harness.tasks.records().front().state, TaskState::finished());
}

// The toast names the destination, also where the items were written as one folder inside it.
TEST(JobCoordinatorExtract, TheToastNamesTheDestination) {
    QTemporaryDir out;
    const Url into = Url::fileUrl(out.path().toStdString(), true);
    // This folder is really made, so the first case's output is a folder on disk. The files of the
    // other cases are named but never written.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("photos")));
    struct Case {
        const char *name;
        std::vector<Url> outputs;
        std::string named;
    };
    // All three cases expect the same name, that of the temporary folder. In the first, a toast
    // that took its name from the single output would say "photos" and fail.
    for (const Case &entry : {
             Case{"one folder", {into.appendingPathComponent("photos")}, into.lastPathComponent()},
             Case{"one file", {into.appendingPathComponent("a.jpg")}, into.lastPathComponent()},
             Case{"several", {into.appendingPathComponent("a.jpg"), into.appendingPathComponent("b.jpg")},
                  into.lastPathComponent()},
         }) {
        SCOPED_TRACE(entry.name);
        CoordinatorHarness harness;
        harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &,
                                                     const std::optional<std::string> &, const ExtractHooks &,
                                                     const ExecutionPlan &) {
            return testing::jobResult(4, {}, {}, entry.outputs);
        };
        auto extract = extractRequest();
        extract.options.destination = ExtractDestination::custom(into);
        ASSERT_TRUE(runExtract(harness, extract).has_value());
        EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.extracted %lld %@", {4LL, entry.named}));
    }
}

// The report's retry extracts again only the entries whose failure may go away, into the same folder with the first
// run's flattening, and runs no post-action a second time: no Trash for an archive whose other entries were never
// written.
TEST(JobCoordinatorExtract, RetryingFromTheReportExtractsOnlyTheRetryableFailures) {
    CoordinatorHarness harness;
    std::vector<ExtractPlan> plans;
    harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &plan,
                                                 const std::optional<std::string> &, const ExtractHooks &,
                                                 const ExecutionPlan &) {
        plans.push_back(plan);
        // The first run fails for three of the four entries: b.jpg and c.jpg with a checksum
        // error, d.jpg with a wrong password. The retry, which is the second call, succeeds.
        if (plans.size() == 1) {
            return testing::jobResult(1, {EntryFailure{"photos/b.jpg", ArchiveError::crcMismatch("b.jpg")},
                                          EntryFailure{"photos/c.jpg", ArchiveError::crcMismatch("c.jpg")},
                                          EntryFailure{"photos/d.jpg", ArchiveError::wrongPassword("d.jpg")}});
        }
        return testing::jobResult(2);
    };
    int reports = 0;
    harness.coordinator.reportPresenter = [&](std::string, JobResult, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        ++reports;
        // This answer never changes, so the test ends because the retry's result has no failures
        // and opens no second report.
        co_return ResultReportChoice::retryFailed;
    };
    int trashQuestions = 0;
    harness.coordinator.trashConfirmation = [&](std::vector<std::string>, TrashMoment, JobCoordinator::Window) -> QCoro::Task<bool> {
        ++trashQuestions;
        co_return true;
    };
    // The first run flattens the archive's one folder, named as the archive is, into the named folder.
    auto extract = extractRequest();
    extract.listing = listing("photos/");
    extract.options.destination = ExtractDestination::namedFolder();
    extract.after.notify = true;
    extract.after.trashSource = true;
    const auto result = runExtract(harness, extract);
    ASSERT_TRUE(result.has_value());
    // The caller gets the first run's result, with its three failures, and not that of the retry.
    EXPECT_EQ(result->failures.size(), 3U);
    EXPECT_EQ(reports, 1);
    // The question belongs to the request: it is asked once, and the retry does not repeat it.
    EXPECT_EQ(trashQuestions, 1);
    EXPECT_EQ(harness.actions->calls, std::vector<std::string>{"notify"});
    ASSERT_EQ(plans.size(), 2U);
    EXPECT_EQ(plans[0].flattenedRoot, "photos");
    // Entries 1 and 2 are b.jpg and c.jpg. d.jpg, entry 3, is left out because the same password
    // would fail again.
    EXPECT_EQ(plans[1].selection, EntrySelection::indexes({1, 2}));
    EXPECT_EQ(plans[1].destinationDirectory, plans[0].destinationDirectory);
    // The retried entries land where the first run wrote their siblings.
    EXPECT_EQ(plans[1].flattenedRoot, plans[0].flattenedRoot);
    // A retry from the report is a new task beside the first, unlike a retry from an error alert,
    // which stays in the request's one record.
    EXPECT_EQ(harness.tasks.records().size(), 2U);
}

// The first run found "photos" taken and kept its own beside it as "photos (1)": the retry completes that folder,
// never the user's "photos".
TEST(JobCoordinatorExtract, RetryingFromTheReportWritesIntoTheKeptFolder) {
    CoordinatorHarness harness;
    std::vector<ExtractPlan> plans;
    harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &plan,
                                                 const std::optional<std::string> &, const ExtractHooks &,
                                                 const ExecutionPlan &) {
        plans.push_back(plan);
        if (plans.size() > 1) {
            return testing::jobResult(1);
        }
        auto result = testing::jobResult(3, {EntryFailure{"photos/b.jpg", ArchiveError::crcMismatch("b.jpg")}});
        // Tells the coordinator that the root "photos" was written under another name; the retry
        // has to take its folder from this pair.
        result.renamed.push_back({"photos", "photos (1)"});
        return result;
    };
    harness.coordinator.reportPresenter = [&](std::string, JobResult, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        // Asks for the retry after the first run and closes any later report, so a retry that
        // failed again could not go round for ever.
        co_return plans.size() == 1 ? ResultReportChoice::retryFailed : ResultReportChoice::done;
    };
    auto extract = extractRequest();
    extract.listing = listing("photos/");
    // Without flattening, the first run keeps "photos" as a folder inside the destination, which
    // is where the clash of names comes from.
    extract.options.flattenSingleRoot = false;

    ASSERT_TRUE(runExtract(harness, extract).has_value());

    ASSERT_EQ(plans.size(), 2U);
    EXPECT_EQ(plans[1].destinationDirectory, destination.appendingPathComponent("photos (1)", true));
    // The new destination already stands for the root, so the root has to be dropped from the
    // paths. "photos/b.jpg" then lands at "/data/out/photos (1)/b.jpg"; with the root kept it
    // would land in a second "photos" below that.
    EXPECT_EQ(plans[1].flattenedRoot, "photos");
    EXPECT_EQ(plans[1].selection, EntrySelection::indexes({1}));
}

// The kinds part in two steps: a cancel shows a toast and no alert, while the other two show one
// alert. Of those, just the busy file is run again when the answer is to retry.
TEST(JobCoordinatorExtract, FailuresEndByTheirKind) {
    struct Case {
        ArchiveError error;
        bool retryAnswer;
        // The request's one record ends so.
        TaskState state;
        std::size_t alerts;
        bool cancelledToast;
    };
    for (const auto &[error, retryAnswer, state, alerts, cancelledToast] :
         {Case{ArchiveError::fileBusy("/data/out/a.jpg"), true, TaskState::finished(), 1, false},
          Case{ArchiveError::permissionDenied("/data/out"), true,
               TaskState::failed(JobCoordinator::reasonLine(ArchiveError::permissionDenied("/data/out"))), 1, false},
          Case{ArchiveError::cancelled(), false, TaskState::cancelled(), 0, true}}) {
        SCOPED_TRACE(std::string(error.caseName()));
        CoordinatorHarness harness;
        int runs = 0;
        harness.coordinator.operations.extract = [&, error](const ListResult &, const ExtractPlan &,
                                                            const std::optional<std::string> &, const ExtractHooks &,
                                                            const ExecutionPlan &) -> JobResult {
            // Later runs would succeed, so the failed state of the denied case shows that its
            // retry answer led to no second run.
            if (++runs == 1) {
                throw error;
            }
            return testing::jobResult(4);
        };
        harness.retryAfterError = retryAnswer;
        runExtract(harness);
        // The busy file's retry goes on in the same record, which ends as finished even though the
        // first run threw.
        ASSERT_EQ(harness.tasks.records().size(), 1U);
        EXPECT_EQ(harness.tasks.records().front().state, state);
        EXPECT_EQ(harness.errorsShown.size(), alerts);
        // The error is kept even where the retry went well.
        EXPECT_EQ(harness.coordinator.lastError(), error);
        EXPECT_EQ(harness.toastText().toStdString() == L10n::string("toast.cancelled"), cancelledToast);
    }
}

// The path is: "first" fails and two tries are left, "wrong" fails and one is left, "wrong" fails
// again and the alert comes. Its button leads to a prompt with no count, as if no password had
// been tried, and "right" ends the job on the fourth run.
TEST(JobCoordinatorExtract, ThreeWrongPasswordsLeadToTheAlertWhosePasswordButtonStartsAFreshCount) {
    CoordinatorHarness harness;
    harness.coordinator.operations.extract = [](const ListResult &, const ExtractPlan &,
                                                const std::optional<std::string> &password, const ExtractHooks &,
                                                const ExecutionPlan &) {
        // A missing password also differs from "right", so it would be refused in the same way.
        if (password != "right") {
            throw ArchiveError::wrongPassword();
        }
        return testing::jobResult(4);
    };
    std::vector<PasswordPromptReason> asked;
    harness.coordinator.passwordPrompt = [&](std::string, PasswordPromptReason reason, PasswordPromptAction,
                                             JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
        asked.push_back(reason);
        // The reason was added just above, so the size is the number of this prompt: the first two
        // get "wrong" and the third gets "right".
        co_return PasswordAnswer{asked.size() == 3 ? "right" : "wrong", false};
    };
    harness.retryAfterError = true;
    std::vector<std::string> accepted;
    auto extract = extractRequest();
    extract.options.password = "first";
    extract.passwordAccepted = [&](const std::string &password) { accepted.push_back(password); };
    ASSERT_TRUE(runExtract(harness, extract).has_value());
    EXPECT_EQ(asked, (std::vector<PasswordPromptReason>{PasswordPromptReason::wrong(2), PasswordPromptReason::wrong(1),
                                                        PasswordPromptReason::required()}));
    EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{ArchiveError::wrongPassword()});
    // The callback hears of a password once a run has succeeded with it; the three refused ones
    // are not passed on.
    EXPECT_EQ(accepted, std::vector<std::string>{"right"});
    // Four runs, one request.
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().state, TaskState::finished());
}

// The question about the Trash comes before any work. A no ends the request without a result,
// before the broker is asked and before a task is recorded.
TEST(JobCoordinatorExtract, ARefusedTrashConfirmationStartsNothing) {
    CoordinatorHarness harness;
    harness.coordinator.trashConfirmation = [](std::vector<std::string> names, TrashMoment,
                                               JobCoordinator::Window) -> QCoro::Task<bool> {
        // The user is shown the archive's file name, without its folder.
        EXPECT_EQ(names, std::vector<std::string>{"photos.zip"});
        co_return false;
    };
    auto extract = extractRequest();
    extract.after.trashSource = true;
    EXPECT_FALSE(runExtract(harness, extract).has_value());
    EXPECT_TRUE(harness.broker.asked.empty());
    EXPECT_TRUE(harness.tasks.records().empty());
}

// A whole archive without a listing: the job answers the listing and plan made from the headers it met.
JobCoordinator::WholeExtractRequest wholeRequest(PostActions after = {}) {
    // There is no listing to pass here, just the source. The named folder takes its name from the
    // archive, which is why a root called "photos" in photos.zip can be flattened into it.
    return {.source = ArchiveSource({archive}, std::nullopt),
            .options = ExtractOptions{.destination = ExtractDestination::namedFolder(),
                                      .conflictPolicy = ConflictPolicy::ask,
                                      .flattenSingleRoot = true},
            .after = after};
}

// The counterpart of `runExtract` for a request without a listing; it too waits until the
// coroutine is done.
std::optional<JobResult> runWhole(CoordinatorHarness &harness, JobCoordinator::WholeExtractRequest request) {
    return awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.extractWhole(std::move(request)); });
}

// What the listed flow takes from its listing comes with the whole extraction's result: the report's retry selects
// the failed entries from it, keeps the first run's flattening, and no listing job ever runs.
TEST(JobCoordinatorExtract, AWholeExtractionRetriesFromTheListingThatCameWithItsResult) {
    CoordinatorHarness harness;
    int listings = 0;
    harness.coordinator.operations.list = [&](const ArchiveSource &, const std::optional<std::string> &,
                                              const std::optional<NameEncoding> &, const std::vector<NameEncoding> &) {
        // Counts and still answers, so an unwanted listing job shows up in the count below and not
        // as a failure elsewhere.
        ++listings;
        return testing::listingOf(archive);
    };
    std::vector<ExtractPlan> plans;
    harness.coordinator.operations.extractWhole = [&](const ArchiveSource &, const ExtractOptions &options,
                                                      const std::vector<NameEncoding> &, const ExtractHooks &,
                                                      const ExecutionPlan &) {
        // Works on a copy of the shared listing, as the result has to own its headers. The plan
        // must be made before the headers are moved into the result, since it reads their tree.
        auto headers = *listing("photos/");
        const auto plan = ExtractPlanner::plan(archive, headers.tree, options, EntrySelection::all());
        plans.push_back(plan);
        return WholeExtraction{std::move(headers), plan,
                               testing::jobResult(1, {EntryFailure{"photos/b.jpg", ArchiveError::crcMismatch("b.jpg")},
                                                      EntryFailure{"photos/c.jpg", ArchiveError::crcMismatch("c.jpg")},
                                                      EntryFailure{"photos/d.jpg", ArchiveError::wrongPassword()}})};
    };
    harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &plan,
                                                 const std::optional<std::string> &, const ExtractHooks &,
                                                 const ExecutionPlan &) {
        // Both operations write to `plans`: entry 0 is the whole extraction's plan, entry 1 that
        // of the retry, which goes through the listed operation.
        plans.push_back(plan);
        return testing::jobResult(2);
    };
    harness.coordinator.reportPresenter = [&](std::string, JobResult, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        co_return plans.size() == 1 ? ResultReportChoice::retryFailed : ResultReportChoice::done;
    };
    int trashQuestions = 0;
    harness.coordinator.trashConfirmation = [&](std::vector<std::string>, TrashMoment, JobCoordinator::Window) -> QCoro::Task<bool> {
        ++trashQuestions;
        co_return true;
    };

    const auto result = runWhole(harness, wholeRequest({.notify = true, .trashSource = true}));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(trashQuestions, 1);
    // Not a complete success: the archive stays where it is.
    EXPECT_EQ(harness.actions->calls, std::vector<std::string>{"notify"});
    ASSERT_EQ(plans.size(), 2U);
    EXPECT_EQ(plans[0].flattenedRoot, "photos");
    // The numbers come from the headers returned with the result: b.jpg and c.jpg are 1 and 2, and
    // d.jpg is passed over for its wrong password.
    EXPECT_EQ(plans[1].selection, EntrySelection::indexes({1, 2}));
    EXPECT_EQ(plans[1].destinationDirectory, plans[0].destinationDirectory);
    // Were the root not carried over, the retried files would land one folder deeper, in a
    // "photos" inside the named folder.
    EXPECT_EQ(plans[1].flattenedRoot, "photos");
    EXPECT_EQ(harness.tasks.records().size(), 2U);
}

// A whole job that fails for its password (an encrypted zip) goes on as the listed flow: the archive is listed, the
// password asked for before any further attempt, with the reason the whole job met, and the Trash confirmed once.
TEST(JobCoordinatorExtract, AWholeExtractionThatFailsForItsPasswordGoesOnAfterAListing) {
    // A case pairs the error of the whole job with the password the caller had given and the
    // reason the first prompt must then show.
    struct Case {
        ArchiveError failure;
        std::optional<std::string> callerPassword;
        PasswordPromptReason asked;
    };
    // The whole job counts as an attempt. With "bad" already refused, two of the three tries are
    // left; with no password given, nothing has been tried and the prompt carries no count.
    for (const auto &[failure, callerPassword, asked] :
         {Case{ArchiveError::passwordRequired(), std::nullopt, PasswordPromptReason::required()},
          Case{ArchiveError::wrongPassword(), "bad", PasswordPromptReason::wrong(2)}}) {
        SCOPED_TRACE(std::string(failure.caseName()));
        CoordinatorHarness harness;
        int listings = 0;
        harness.coordinator.operations.list = [&](const ArchiveSource &, const std::optional<std::string> &,
                                                  const std::optional<NameEncoding> &,
                                                  const std::vector<NameEncoding> &) {
            ++listings;
            return *listing();
        };
        // The return type has to be written out: the body does nothing but throw, so it would
        // otherwise be taken as returning nothing.
        harness.coordinator.operations.extractWhole = [failure](const ArchiveSource &, const ExtractOptions &,
                                                                const std::vector<NameEncoding> &,
                                                                const ExtractHooks &,
                                                                const ExecutionPlan &) -> WholeExtraction {
            throw failure;
        };
        std::vector<std::optional<std::string>> passwords;
        harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &,
                                                     const std::optional<std::string> &password, const ExtractHooks &,
                                                     const ExecutionPlan &) {
            passwords.push_back(password);
            return testing::jobResult(4);
        };
        std::vector<PasswordPromptReason> prompts;
        harness.coordinator.passwordPrompt = [&](std::string, PasswordPromptReason reason, PasswordPromptAction,
                                                 JobCoordinator::Window)
            -> QCoro::Task<std::optional<PasswordAnswer>> {
            prompts.push_back(reason);
            co_return PasswordAnswer{"right", false};
        };
        int trashQuestions = 0;
        harness.coordinator.trashConfirmation = [&](std::vector<std::string>, TrashMoment,
                                                    JobCoordinator::Window) -> QCoro::Task<bool> {
            ++trashQuestions;
            co_return true;
        };
        auto request = wholeRequest({.trashSource = true});
        request.options.password = callerPassword;

        const auto result = runWhole(harness, request);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(listings, 1);
        EXPECT_EQ(prompts, std::vector<PasswordPromptReason>{asked});
        // The listed extraction runs once, and with the new password. An entry without a value or
        // with "bad" would mean a run had started before the user was asked.
        EXPECT_EQ(passwords, std::vector<std::optional<std::string>>{"right"});
        EXPECT_EQ(trashQuestions, 1);
        // A password failure goes straight to the prompt; no alert comes between.
        EXPECT_TRUE(harness.errorsShown.empty());
        // The whole job that failed for the password and the extraction with it are one task.
        ASSERT_EQ(harness.tasks.records().size(), 1U);
        EXPECT_EQ(harness.tasks.records().front().state, TaskState::finished());
    }
}

// The same endings as for the listed extraction, now for a job that fails before it has given any
// listing or plan.
TEST(JobCoordinatorExtract, AWholeExtractionEndsByTheKindOfItsFailure) {
    struct Case {
        ArchiveError error;
        // The request's one record ends so.
        TaskState state;
        std::size_t alerts;
        bool cancelledToast;
    };
    for (const auto &[error, state, alerts, cancelledToast] :
         {Case{ArchiveError::fileBusy("/data/in/photos/a.jpg"), TaskState::finished(), 1, false},
          Case{ArchiveError::damaged(DamageReason::unexpectedEOF),
               TaskState::failed(JobCoordinator::reasonLine(ArchiveError::damaged(DamageReason::unexpectedEOF))), 1,
               false},
          Case{ArchiveError::cancelled(), TaskState::cancelled(), 0, true}}) {
        SCOPED_TRACE(std::string(error.caseName()));
        CoordinatorHarness harness;
        int runs = 0;
        harness.coordinator.operations.extractWhole =
            [&, error](const ArchiveSource &, const ExtractOptions &options, const std::vector<NameEncoding> &,
                       const ExtractHooks &, const ExecutionPlan &) -> WholeExtraction {
            // The first run throws and later ones succeed. The damaged archive still ends as
            // failed, so the retry answer did not start it again.
            if (++runs == 1) {
                throw error;
            }
            auto headers = *listing();
            // The plan is made while the headers are still whole; the next line moves them away.
            auto plan = ExtractPlanner::plan(archive, headers.tree, options, EntrySelection::all());
            return WholeExtraction{std::move(headers), std::move(plan), testing::jobResult(4)};
        };
        harness.retryAfterError = true;
        std::optional<ArchiveError> told;
        auto request = wholeRequest();
        // The request's own callback for errors, empty until called, so the check below also shows
        // that it was called at all.
        request.failed = [&](const ArchiveError &failure) { told = failure; };
        runWhole(harness, request);
        ASSERT_EQ(harness.tasks.records().size(), 1U);
        EXPECT_EQ(harness.tasks.records().front().state, state);
        EXPECT_EQ(harness.errorsShown.size(), alerts);
        // The caller is told of the error in all three cases, including the busy file, whose task
        // ends as finished, and the cancel, which shows no alert.
        EXPECT_EQ(told, error);
        EXPECT_EQ(harness.toastText().toStdString() == L10n::string("toast.cancelled"), cancelledToast);
    }
}

} // namespace
} // namespace kestro
