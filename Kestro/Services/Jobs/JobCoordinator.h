#pragma once

// moc cannot parse the standard library's concepts, and it needs none of these headers.
#ifndef Q_MOC_RUN
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/EntrySelection.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/ExtractOptions.h"
#include "KestroCore/JobProgress.h"
#include "KestroCore/JobResult.h"
#include "KestroCore/L10n.h"
#include "KestroCore/NameEncoding.h"
#include "KestroCore/WorkloadProfile.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroEngine/SplitPlan.h"
#include "KestroEngine/TestResult.h"
#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/Jobs/AccessGrant.h"
#include "Services/Jobs/ArchiveOperations.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Jobs/PasswordAnswer.h"
#include "Services/Jobs/PasswordPromptAction.h"
#include "Services/Jobs/PasswordPromptReason.h"
#include "Services/Jobs/PostActionRunning.h"
#include "Services/Jobs/PostActions.h"
#include "Services/Jobs/ProgressDisplay.h"
#include "Services/Jobs/RequestTask.h"
#include "Services/Jobs/ResultReportChoice.h"
#include "Services/Jobs/ResultReportKind.h"
#include "Services/Jobs/ToastDisplay.h"
#include "Services/Jobs/TrashMoment.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Services/Stores/TaskKind.h"
#include "Services/Stores/TaskPayload.h"
#endif

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestro {

// The one main-thread entry through which every archive operation becomes a job: it obtains file access, records
// the job, starts its progress entry, hands the work to the queue, waits for the outcome and ends record and entry.
// Presenting the outcome is left to each operation's flow. Its questions to the user go through the hooks below,
// whose windows the program's top installs; hooks may be replaced at any time, and an unset question hook answers
// as a user who declines (no password, no Trash, cancel, no retry, done).
class JobCoordinator : public QObject {
    Q_OBJECT

public:
    using Window = QPointer<QWidget>;
    using ProgressHook = std::function<void(const JobProgress &)>;
    // Told, on the main thread, the error with which one particular job ended: the coordinator's `lastError` may
    // already belong to another job by the time its caller looks.
    using FailureHook = std::function<void(const ArchiveError &)>;
    // Answers one "the target exists" question of a job.
    using ConflictAsk = std::function<QCoro::Task<ConflictDecision>(Url)>;

    // Hooks, all called on the main thread.
    std::function<QCoro::Task<std::optional<PasswordAnswer>>(std::string archiveName, PasswordPromptReason,
                                                             PasswordPromptAction, Window)>
        passwordPrompt;
    std::function<bool()> vaultAutoTry;
    std::function<void()> openTaskCenter;
    // One question for the archives or items of one request: by name for one, by count for several.
    std::function<QCoro::Task<bool>(std::vector<std::string> names, TrashMoment, Window)> trashConfirmation;
    // Asked on a job's behalf before it replaces an item that no Trash can take: true deletes it for good.
    std::function<QCoro::Task<bool>(std::string name, Window)> permanentDeletionConfirmation;
    // Called once per recorded job, after its record and progress entry exist.
    std::function<void()> taskStarted;
    // Made once per extraction, so that an answer "for all" holds for the whole call, retries included.
    std::function<ConflictAsk(Window)> conflictPrompt;
    std::function<QCoro::Task<bool>(ArchiveError, std::optional<Url> archive, std::optional<Url> destination, Window)>
        errorPresenter;
    std::function<QCoro::Task<ConflictDecision>(Url, Window)> outputConflictPrompt;
    std::function<QCoro::Task<ExecutionPlan>(WorkloadProfile)> executionPlan;
    std::function<QCoro::Task<ResultReportChoice>(std::string archiveName, JobResult, Url destination, ResultReportKind,
                                                  Window)>
        reportPresenter;
    // The engine operations that the flows run on their jobs' threads.
    ArchiveOperations operations = ArchiveOperations::engine();

    // What a recorded flow hands the frame.
    struct RecordedJob {
        std::vector<Url> read;
        std::vector<Url> write;
        Window window;
        TaskKind kind = TaskKind::extract;
        // For the task record and the queue.
        std::string name;
        std::string progressTitle;
        std::optional<Url> destination;
        std::optional<TaskPayload> payload;
        // The progress entry's first total; its bytes are also the record's total.
        JobProgress total{};
        // Builds the job's work around its id and progress hook; may first ask for the job's execution plan.
        std::function<QCoro::Task<JobQueue::Work>(Uuid id, ProgressHook)> prepare;
        // The request this job is one of, whose record it shares; none for a request of one job.
        std::shared_ptr<RequestTask> task;
    };

    // What the frame hands back to a recorded flow: the access to release, the job's id and how it ended.
    struct FrameRun {
        AccessGrant access;
        Uuid id;
        JobQueue::Result result;
    };

    // The job run of a password loop (below): one attempt with a password, or none.
    using PasswordAttempt = std::function<QCoro::Task<JobQueue::Result>(std::optional<std::string> password)>;
    struct VaultHit {
        Uuid id;
        std::string password;
        SharedListing listing;
    };
    // How the listing, extraction or test flow tries passwords around its job.
    struct PasswordLoop {
        std::string archiveName{};
        PasswordPromptAction action = PasswordPromptAction::open;
        Window window{};
        // The caller's password, if any.
        std::optional<std::string> password{};
        // Saved passwords are tried for listings and extractions, never for tests.
        bool triesVault = false;
        // Read only when the vault is tried.
        ArchiveSource source{{}, std::nullopt};
        std::optional<NameEncoding> encodingOverride{};
        std::vector<NameEncoding> candidates{};
        // Told of a vault hit: true ends the run with the hit (a listing), false runs the job again with its
        // password (an extraction, after planning again with the hit's listing).
        std::function<bool(const VaultHit &)> acceptVaultHit{};
        // A stop ends the loop before it asks anything more.
        std::stop_token stop{};
    };
    struct PasswordRun {
        // How the last job ended; none when the user dismissed a prompt or when the run ended at a vault hit.
        std::optional<JobQueue::Result> result;
        // The password of the last job run or of the vault hit.
        std::optional<std::string> password;
        std::optional<VaultHit> vaultHit;
        // The typed answer that the last job ran with, for the flow to remember once it has shown its own result:
        // a failure to save it is then the last word.
        std::optional<PasswordAnswer> answer;
    };

    // A listing and the password that opened it (none when none was ever given).
    struct Listing {
        SharedListing listing;
        std::optional<std::string> password;
    };
    using ListAnswer = std::variant<Listing, ArchiveError>;

    struct ExtractRequest {
        SharedListing listing;
        ExtractOptions options;
        EntrySelection selection = EntrySelection::all();
        Window window{};
        // No record, no progress entry, no cancellation toast, no toast or report.
        bool quiet = false;
        // No toast or report: the caller shows one summary for a batch.
        bool summaryOnly = false;
        PostActions after{};
        // Told, on the main thread, the password that a successful extraction used.
        std::function<void(const std::string &)> passwordAccepted{};
        FailureHook failed{};
        // Requested on the main thread by a caller that gives up (its window closed): the running job is cancelled
        // and nothing more is asked or shown.
        std::stop_token stop{};
        // The single top folder to take off the entry paths whatever the planner would decide: a retry of failed
        // entries writes them where the first run wrote their siblings.
        std::optional<std::string> flattenedRoot{};
        // What earlier runs of this extraction made: a retry merges its entries into the folders among them.
        std::vector<Url> ownFolders{};
        // The failure of an attempt that the caller made before this call (a whole extraction that found its
        // password missing or wrong): handled first, as if this call's first attempt had ended with it.
        std::optional<ArchiveError> failedBefore{};
        // The Trash after extracting was already confirmed for this archive (by its request's one question).
        bool trashConfirmed = false;
        // The task of a request that an earlier job began (a whole extraction that found its password missing).
        std::shared_ptr<RequestTask> task{};
    };

    // A whole archive handed in from outside, not listed before (see `extractWhole`).
    struct WholeExtractRequest {
        ArchiveSource source;
        ExtractOptions options;
        // The code pages to choose from when a name turns out not to be UTF-8.
        std::vector<NameEncoding> candidates{};
        Window window{};
        // No toast or report: the caller shows one summary for a batch.
        bool summaryOnly = false;
        PostActions after{};
        FailureHook failed{};
        // The Trash after extracting was already confirmed for this archive.
        bool trashConfirmed = false;
    };

    JobCoordinator(JobQueue &queue, ProgressDisplay &progress, ToastDisplay *toast, FileAccessBroker &fileAccess,
                   QObject *parent = nullptr);

    JobQueue &queue() { return queue_; }
    ProgressDisplay &progress() { return progress_; }
    ToastDisplay *toast() const;

    PasswordVaultStore *vault() const { return vault_; }
    void setVault(PasswordVaultStore *vault) { vault_ = vault; }
    TaskHistoryStore *tasks() const { return tasks_; }
    void setTasks(TaskHistoryStore *tasks) { tasks_ = tasks; }

    // Counts a flow as open from its start to its end, its questions and reports included. A command that runs
    // flows one after another, or a sheet or question outside any flow, holds the program open the same way: a quit
    // that waits for the work to end does not come between them.
    class OpenFlow {
    public:
        explicit OpenFlow(JobCoordinator &coordinator);
        ~OpenFlow();
        OpenFlow(const OpenFlow &) = delete;
        OpenFlow &operator=(const OpenFlow &) = delete;

    private:
        QPointer<JobCoordinator> coordinator_;
    };

    // No flow is open (between its jobs a flow may still ask, report or alert) and no job is unended.
    bool isIdle() const;
    // Quits once no flow or job is open, looking again when the quit is due; meanwhile a progress entry says so.
    void requestQuit(const std::shared_ptr<PostActionRunning> &runner);
    const std::shared_ptr<PostActionRunning> &postActions() const { return postActions_; }
    void setPostActions(std::shared_ptr<PostActionRunning> runner) { postActions_ = std::move(runner); }

    // The latest values of any job, for observers only: with several jobs at once they may belong to another job,
    // so a flow never reads them back as its own outcome.
    const std::optional<JobResult> &lastResult() const { return lastResult_; }
    const std::optional<ArchiveError> &lastError() const { return lastError_; }
    const std::optional<TestResult> &lastTest() const { return lastTest_; }
    const std::optional<ExecutionPlan> &lastExecutionPlan() const { return lastExecutionPlan_; }
    void setLastResult(std::optional<JobResult> value);
    void setLastError(std::optional<ArchiveError> value);
    void setLastTest(std::optional<TestResult> value);
    void setLastExecutionPlan(std::optional<ExecutionPlan> value);

    // From the Task Center: the record changes at once, the queue follows.
    void pause(const Uuid &id);
    void resume(const Uuid &id);
    void cancel(const Uuid &id);

    // Access for every path the job touches, written ones first, each asked once; none when the user gave up.
    QCoro::Task<std::optional<AccessGrant>> access(std::vector<Url> read, std::vector<Url> write, Window window);
    // Runs one recorded job from access to its recorded end; none when access was refused. A job of a request's
    // task that fails, other than by a cancel, leaves the record's end to the task.
    QCoro::Task<std::optional<FrameRun>> runRecorded(RecordedJob job);
    ProgressHook makeProgressHook(const Uuid &id);
    void end(const Uuid &id, const JobQueue::Result &result, const std::optional<JobResult> &jobResult);
    // A failed run's common end: kept as the last error, told to the caller and shown (a cancel as a toast). True
    // when the user asks to try a busy file again, the one failure that may go away by itself. A caller that
    // reports its failures itself (a batch's one summary) has no alert shown, and nothing is tried again.
    QCoro::Task<bool> retriesAfterFailure(ArchiveError error, FailureHook failed, std::optional<Url> archive,
                                          std::optional<Url> destination, Window window, bool callerReports = false);
    // The same end, true whenever the user asks to try again, whatever the failure.
    QCoro::Task<bool> asksAgainAfterFailure(ArchiveError error, FailureHook failed, std::optional<Url> archive,
                                            std::optional<Url> destination, Window window, bool callerReports = false);
    // The error alert of the `errorPresenter` hook; true when the user wants to try again.
    QCoro::Task<bool> presentError(ArchiveError error, std::optional<Url> archive, std::optional<Url> destination,
                                   Window window);
    // The error's title, and its reason on a line of its own.
    static std::string reasonLine(const ArchiveError &error);

    // After a successful job: reveal, sound, notification, Trash (only after a complete success, and never a source
    // that is, holds or was replaced by one of the job's outputs), quit (once every other job has ended).
    void runPostActions(const PostActions &actions, const JobResult &result, const std::optional<Url> &destination,
                        const std::vector<Url> &sources, std::string_view bodyKey,
                        std::initializer_list<L10n::Argument> bodyArguments);
    QCoro::Task<bool> confirmTrash(std::vector<std::string> names, TrashMoment moment, Window window);
    // Moves the sources to the Trash off the main thread, the flow held open until the toast says how it went.
    void trashSources(std::shared_ptr<PostActionRunning> runner, std::vector<Url> items);

    QCoro::Task<std::optional<PasswordAnswer>> askPassword(std::string archiveName, PasswordPromptReason reason,
                                                           PasswordPromptAction action, Window window);
    QCoro::Task<std::vector<PasswordVaultStore::Candidate>> vaultCandidates();
    // One queued trial per saved password, in the vault's order, until one opens the archive's data.
    QCoro::Task<std::optional<VaultHit>> tryVault(ArchiveSource source, std::optional<NameEncoding> encodingOverride,
                                                  std::vector<NameEncoding> candidates);
    void remember(const std::optional<PasswordAnswer> &answer, const std::string &archiveName);
    // The work of a list job, on the job's thread.
    static JobQueue::Work makeListWork(ArchiveSource source, std::optional<std::string> password,
                                       std::optional<NameEncoding> encodingOverride,
                                       std::vector<NameEncoding> candidates);
    // A saved password's trial: a listing with it, then its judgement on the data (`PasswordTrial`).
    static JobQueue::Work makeTrialWork(ArchiveSource source, std::string password,
                                        std::optional<NameEncoding> encodingOverride,
                                        std::vector<NameEncoding> candidates);
    // Saved passwords first (where allowed), then at most three prompts in one run.
    QCoro::Task<PasswordRun> runPasswordLoop(PasswordLoop loop, PasswordAttempt attempt);

    // The flows; each runs on the main thread, never throws, and answers its own job's outcome. None means the user
    // gave up at a prompt, access was refused, or (test, split, join) the job was cancelled or failed.
    // A stop (requested on the main thread) cancels the running listing and asks nothing more.
    QCoro::Task<std::optional<ListAnswer>> list(ArchiveSource source, std::optional<std::string> password,
                                                std::optional<NameEncoding> encodingOverride,
                                                std::vector<NameEncoding> candidates, Window window,
                                                std::stop_token stop = {});
    struct CreateRequest {
        std::vector<Url> inputs;
        CreateOptions options;
        Window window{};
        // No toast or report: the caller shows one summary for a batch.
        bool summaryOnly = false;
        PostActions after{};
        FailureHook failed{};
    };

    QCoro::Task<std::optional<JobResult>> extract(ExtractRequest request);
    // Whether `extractWhole` takes this archive: one file of a stream format or a zip, no other code page asked
    // for.
    bool extractsWithoutListing(const ArchiveSource &source, const ExtractOptions &options) const;
    // Extracts the whole of such an archive as `extract` does after a listing, in one recorded job that reads it
    // once: the plan, its flattened root and the listing that a retry of failed entries selects from are made from
    // the headers the job met. A name that is not UTF-8 makes the job list the archive and extract it by that
    // listing instead; an archive whose password is missing or wrong is listed and goes on as `extract`, which
    // asks for the password.
    QCoro::Task<std::optional<JobResult>> extractWhole(WholeExtractRequest request);
    QCoro::Task<std::optional<JobResult>> create(CreateRequest request);
    QCoro::Task<std::optional<TestResult>> test(SharedListing listing, std::optional<std::string> password,
                                                Window window,
                                                std::function<void(const std::string &)> passwordAccepted = {},
                                                FailureHook failed = {});
    // Whether `testWhole` takes this archive: one file of a stream format.
    bool testsWithoutListing(const ArchiveSource &source) const;
    // Tests the whole of such an archive as `test` does after a listing, in one recorded job that reads it once and
    // ends as `test` ends; an archive that needs its listing after all is listed and tested inside the same job.
    QCoro::Task<std::optional<TestResult>> testWhole(ArchiveSource source, std::vector<NameEncoding> candidates,
                                                     Window window, FailureHook failed = {});
    QCoro::Task<std::optional<JobResult>> split(SplitPlan plan, Window window, FailureHook failed = {});
    QCoro::Task<std::optional<JobResult>> join(JoinPlan plan, Window window, FailureHook failed = {});

    // A blocking resolver for a job's thread: it marks the job's progress entry waiting while `ask` runs on the
    // main thread, and answers cancel at once when the job is cancelled meanwhile.
    std::function<ConflictDecision(const Url &)> waitingResolver(const Uuid &id, ConflictAsk ask);
    // The `outputConflictPrompt` hook; cancel without one.
    ConflictAsk outputConflictAsk(Window window);
    // The blocking "delete it permanently?" question for a job's thread, asked through `permanentDeletionConfirmation`
    // while the job's entry shows it waiting; no (the item is kept) without the hook or once the job is cancelled.
    std::function<bool(const Url &)> waitingDeletionConsent(const Uuid &id, Window window);

Q_SIGNALS:
    void lastResultChanged();
    void lastErrorChanged();
    void lastTestChanged();
    void lastExecutionPlanChanged();
    // The last open flow or job has ended.
    void becameIdle();

private:
    // Passwords a job tries in one run before it gives up.
    static constexpr int passwordAttemptsPerRun = 3;

    // What a split or a join hands the shared volume-job procedure.
    struct VolumeJob {
        std::string name;
        std::string title;
        Url read;
        Url write;
        TaskKind kind = TaskKind::split;
        TaskPayload payload;
        std::function<JobOutcome(const VolumeHooks &)> job;
        JobOutcome::Kind outcome = JobOutcome::Kind::split;
        std::function<std::string(const JobResult &)> toast;
        Url failureAnchor;
    };
    QCoro::Task<std::optional<JobResult>> runVolumeJob(VolumeJob job, Window window, FailureHook failed);
    // One attempt of an extraction: its job from access to its end; none when access was refused.
    QCoro::Task<std::optional<JobQueue::Result>> runExtractAttempt(const ExtractRequest &request,
                                                                   const ExtractPlan &plan, ConflictAsk ask);
    // The job of a whole extraction without a listing; none when access was refused.
    QCoro::Task<std::optional<JobQueue::Result>> runWholeExtractAttempt(const WholeExtractRequest &request,
                                                                        Url destination, ConflictAsk ask,
                                                                        std::shared_ptr<RequestTask> task);
    // A whole extraction that failed for its password: listed, then extracted as `extract` does after `failure`,
    // as the same task.
    QCoro::Task<std::optional<JobResult>> extractWithPassword(WholeExtractRequest request, ArchiveError failure,
                                                              std::shared_ptr<RequestTask> task);
    // The plan of a job of this workload as the `executionPlan` hook makes it (one thread in sequence without the
    // hook), kept as the last plan.
    QCoro::Task<ExecutionPlan> planJob(WorkloadProfile profile);
    // The prompt that answers an extraction's "the target exists" questions; cancel without one.
    ConflictAsk extractConflictAsk(Window window) const;
    // The toast of a complete extraction, or the result report and what the user chose in it.
    QCoro::Task<> report(JobResult result, Url archive, ExtractPlan plan, ExtractRequest request);
    void showToast(const std::string &text, const char *symbol, std::optional<std::vector<Url>> reveal = {});
    // The workload of a job over a whole archive not listed before: only its own size and its name are known
    // before its bytes are read on the job's thread.
    static WorkloadProfile unlistedProfile(WorkloadProfile::Kind kind, const ArchiveSource &source);
    // The recorded job of a test of `archive`, without its work and totals.
    static RecordedJob testJob(const Url &archive, Window window);
    // The end of a test that ran: the report of what is damaged, or the toast with the number of files tested.
    QCoro::Task<> reportTest(TestResult result, std::string name, Url folder, std::int64_t fileCount, Window window);
    // A failed test job's end as its caller and observers see it.
    void noteTestFailure(const ArchiveError &error, const FailureHook &failed);

    void quitWhenIdle();
    // Shows the entry that says the program quits when done, while a quit waits for open work.
    void showQuitWaiting();
    void checkIdle();
    // The quit-waiting entry's cancel button: the program stays.
    void withdrawQuit();

    JobQueue &queue_;
    ProgressDisplay &progress_;
    QPointer<ToastDisplay> toast_;
    FileAccessBroker &fileAccess_;
    QPointer<PasswordVaultStore> vault_;
    QPointer<TaskHistoryStore> tasks_;
    std::shared_ptr<PostActionRunning> postActions_;

    std::optional<JobResult> lastResult_;
    std::optional<ArchiveError> lastError_;
    std::optional<TestResult> lastTest_;
    std::optional<ExecutionPlan> lastExecutionPlan_;

    int openFlows_ = 0;
    // A quit waiting for the other flows and jobs to end, and its progress entry.
    std::shared_ptr<PostActionRunning> pendingQuit_;
    std::optional<Uuid> quitEntry_;
};

} // namespace kestro
