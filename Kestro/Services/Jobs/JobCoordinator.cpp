#include "Services/Jobs/JobCoordinator.h"

#include <algorithm>
#include <utility>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/Date.h"

namespace kestro {
namespace {

template <typename Value> bool assignIfChanged(std::optional<Value> &field, std::optional<Value> value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

// A test reports per-entry failures but no written output; its record ends by the same rules as other jobs.
JobResult jobResultOfTest(const TestResult &test) {
    JobResult result;
    result.succeededEntries = std::max<std::int64_t>(0, test.checkedEntries - std::ssize(test.failures));
    result.failures = test.failures;
    result.duration = test.duration;
    return result;
}

// Only the flow's own kind of outcome carries its result.
std::optional<JobResult> jobResultOf(const JobQueue::Result &result, TaskKind kind) {
    const auto *outcome = result.outcome();
    if (outcome == nullptr) {
        return std::nullopt;
    }
    switch (kind) {
    case TaskKind::extract:
        return outcome->jobResult(JobOutcome::Kind::extracted);
    case TaskKind::create:
        return outcome->jobResult(JobOutcome::Kind::created);
    case TaskKind::split:
        return outcome->jobResult(JobOutcome::Kind::split);
    case TaskKind::join:
        return outcome->jobResult(JobOutcome::Kind::joined);
    case TaskKind::test:
        return outcome->testResult() != nullptr ? std::optional(jobResultOfTest(*outcome->testResult())) : std::nullopt;
    }
    return std::nullopt;
}

TaskState finalState(const JobQueue::Result &result, const std::optional<JobResult> &jobResult) {
    if (const auto *error = result.error()) {
        return *error == ArchiveError::cancelled() ? TaskState::cancelled()
                                                   : TaskState::failed(JobCoordinator::reasonLine(*error));
    }
    // A job that wrote nothing and only failed counts as failed, although its work returned.
    if (jobResult && !jobResult->isCompleteSuccess() && jobResult->succeededEntries == 0 &&
        !jobResult->failures.empty()) {
        return TaskState::failed(JobCoordinator::reasonLine(jobResult->failures.front().error));
    }
    return TaskState::finished();
}

} // namespace

JobCoordinator::JobCoordinator(JobQueue &queue, ProgressDisplay &progress, ToastDisplay *toast,
                               FileAccessBroker &fileAccess, QObject *parent)
    : QObject(parent), queue_(queue), progress_(progress), toast_(toast), fileAccess_(fileAccess) {
    // Holds the queue, and the coordinator only as a weak pointer for its own quit-waiting entry.
    progress_.setOnCancel([queue = QPointer<JobQueue>(&queue), self = QPointer<JobCoordinator>(this)](const Uuid &id) {
        spawnOnMain([queue, self, id]() -> QCoro::Task<> {
            if (self && self->quitEntry_ == id) {
                self->withdrawQuit();
            } else if (queue) {
                queue->cancel(id);
            }
            co_return;
        });
    });
    connect(&queue_, &JobQueue::jobEnded, this, [this] { checkIdle(); });
    // A record stays queued while its job waits for a slot; one the user paused meanwhile stays paused.
    connect(&queue_, &JobQueue::jobStarted, this, [this](const Uuid &id) {
        if (tasks_ && tasks_->state(id) == TaskState::queued()) {
            tasks_->setState(id, TaskState::running());
        }
    });
}

void JobCoordinator::setLastResult(std::optional<JobResult> value) {
    if (assignIfChanged(lastResult_, std::move(value))) {
        Q_EMIT lastResultChanged();
    }
}

ToastDisplay *JobCoordinator::toast() const {
    return toast_;
}

void JobCoordinator::setLastError(std::optional<ArchiveError> value) {
    if (assignIfChanged(lastError_, std::move(value))) {
        Q_EMIT lastErrorChanged();
    }
}

void JobCoordinator::setLastTest(std::optional<TestResult> value) {
    if (assignIfChanged(lastTest_, std::move(value))) {
        Q_EMIT lastTestChanged();
    }
}

void JobCoordinator::setLastExecutionPlan(std::optional<ExecutionPlan> value) {
    if (assignIfChanged(lastExecutionPlan_, std::move(value))) {
        Q_EMIT lastExecutionPlanChanged();
    }
}

QCoro::Task<ExecutionPlan> JobCoordinator::planJob(WorkloadProfile profile) {
    // No conditional around co_await: GCC destroys the wrong operand.
    ExecutionPlan execution(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
    if (executionPlan) {
        execution = co_await executionPlan(std::move(profile));
    }
    setLastExecutionPlan(execution);
    co_return execution;
}

void JobCoordinator::pause(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (tasks_) {
        tasks_->setState(id, TaskState::paused());
    }
    progress_.setPaused(id, true);
    spawnOnMain([queue = QPointer<JobQueue>(&queue_), id]() -> QCoro::Task<> {
        if (queue) {
            queue->pause(id);
        }
        co_return;
    });
}

void JobCoordinator::resume(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (tasks_) {
        tasks_->setState(id, queue_.isWaiting(id) ? TaskState::queued() : TaskState::running());
    }
    progress_.setPaused(id, false);
    spawnOnMain([queue = QPointer<JobQueue>(&queue_), id]() -> QCoro::Task<> {
        if (queue) {
            queue->resume(id);
        }
        co_return;
    });
}

void JobCoordinator::cancel(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    // The record ends as cancelled when the job's outcome arrives.
    spawnOnMain([queue = QPointer<JobQueue>(&queue_), id]() -> QCoro::Task<> {
        if (queue) {
            queue->cancel(id);
        }
        co_return;
    });
}

QCoro::Task<std::optional<AccessGrant>> JobCoordinator::access(std::vector<Url> read, std::vector<Url> write,
                                                               Window window) {
    std::vector<std::pair<FileAccessNeed, Url>> needs;
    const auto add = [&](FileAccessNeed need, const Url &url) {
        const auto standardized = url.standardized();
        if (std::ranges::none_of(needs, [&](const auto &listed) { return listed.second == standardized; })) {
            needs.emplace_back(need, standardized);
        }
    };
    for (const auto &url : write) {
        add(FileAccessNeed::write, url);
    }
    for (const auto &url : read) {
        add(FileAccessNeed::read, url);
    }

    std::vector<std::shared_ptr<FileAccessToken>> tokens;
    for (const auto &[need, url] : needs) {
        while (true) {
            std::optional<ArchiveError> refusal;
            try {
                tokens.push_back(co_await fileAccess_.ensure(need, url, window.data()));
            } catch (const ArchiveError &error) {
                refusal = error;
            }
            if (!refusal) {
                break;
            }
            setLastError(*refusal);
            if (!co_await presentError(*refusal, std::nullopt, url, window)) {
                AccessGrant(std::move(tokens)).release();
                co_return std::nullopt;
            }
        }
    }
    co_return AccessGrant(std::move(tokens));
}

QCoro::Task<bool> JobCoordinator::retriesAfterFailure(ArchiveError error, FailureHook failed,
                                                      std::optional<Url> archive, std::optional<Url> destination,
                                                      Window window, bool callerReports) {
    const bool busy = std::holds_alternative<ArchiveError::FileBusy>(error.payload());
    const bool again = co_await asksAgainAfterFailure(std::move(error), std::move(failed), std::move(archive),
                                                      std::move(destination), window, callerReports);
    co_return again &&busy;
}

QCoro::Task<bool> JobCoordinator::asksAgainAfterFailure(ArchiveError error, FailureHook failed,
                                                        std::optional<Url> archive, std::optional<Url> destination,
                                                        Window window, bool callerReports) {
    setLastError(error);
    if (failed) {
        failed(error);
    }
    if (error == ArchiveError::cancelled()) {
        showToast(L10n::string("toast.cancelled"), "xmark.circle");
        co_return false;
    }
    if (callerReports) {
        co_return false;
    }
    co_return co_await presentError(error, std::move(archive), std::move(destination), window);
}

QCoro::Task<bool> JobCoordinator::presentError(ArchiveError error, std::optional<Url> archive,
                                               std::optional<Url> destination, Window window) {
    if (!errorPresenter) {
        co_return false;
    }
    co_return co_await errorPresenter(std::move(error), std::move(archive), std::move(destination), window);
}

QCoro::Task<std::optional<JobCoordinator::FrameRun>> JobCoordinator::runRecorded(RecordedJob job) {
    auto grant = co_await access(job.read, job.write, job.window);
    if (!grant) {
        co_return std::nullopt;
    }
    const auto continued = job.task ? job.task->id() : std::nullopt;
    const Uuid id = continued.value_or(Uuid::random());
    // Known to the queue from now on, so that a pause or cancel asked while the work is prepared is held for it.
    queue_.reserve(id, job.name);
    // Read before this job is recorded: a job joining others stays out of the floating panel.
    const bool othersActive = tasks_ && std::ranges::any_of(tasks_->activeRecords(),
                                                            [&](const TaskRecord &record) { return record.id != id; });
    if (continued) {
        job.task->resume();
    } else if (tasks_) {
        tasks_->add(TaskRecord{.id = id,
                               .kind = job.kind,
                               .name = job.name,
                               .state = TaskState::queued(),
                               .createdAt = now(),
                               .totalBytes = job.total.totalBytes,
                               .destination = job.destination,
                               .payload = job.payload});
    }
    if (job.task) {
        job.task->recorded(id);
    }
    progress_.start(id, QString::fromStdString(job.progressTitle), job.total, othersActive);
    if (!continued && othersActive && openTaskCenter) {
        openTaskCenter();
    }
    if (taskStarted) {
        taskStarted();
    }

    auto work = co_await job.prepare(id, makeProgressHook(id));
    queue_.submit(id, job.name, std::move(work));
    auto result = co_await queue_.result(id);
    const auto jobResult = jobResultOf(result, job.kind);
    const auto *error = result.error();
    if (job.task && error != nullptr && *error != ArchiveError::cancelled()) {
        // The request's flow may still get past the failure with its next job.
        progress_.finish(id);
        job.task->holdEnd(finalState(result, jobResult));
    } else {
        end(id, result, jobResult);
    }
    co_return FrameRun{std::move(*grant), id, std::move(result)};
}

JobCoordinator::ProgressHook JobCoordinator::makeProgressHook(const Uuid &id) {
    return [progress = QPointer<ProgressDisplay>(&progress_), tasks = tasks_, id](const JobProgress &report) {
        spawnOnMain([progress, tasks, id, report]() -> QCoro::Task<> {
            if (progress) {
                progress->update(id, report);
            }
            if (tasks) {
                tasks->setProgress(id, report);
            }
            co_return;
        });
    };
}

void JobCoordinator::end(const Uuid &id, const JobQueue::Result &result, const std::optional<JobResult> &jobResult) {
    progress_.finish(id);
    if (tasks_) {
        tasks_->finish(id, finalState(result, jobResult), jobResult);
    }
}

std::string JobCoordinator::reasonLine(const ArchiveError &error) {
    auto line = error.errorDescription();
    if (line.empty()) {
        line = std::string(error.caseName());
    }
    if (const auto reason = error.failureReason(); !reason.empty()) {
        line += "\n" + reason;
    }
    return line;
}

JobCoordinator::OpenFlow::OpenFlow(JobCoordinator &coordinator) : coordinator_(&coordinator) {
    ++coordinator.openFlows_;
}

JobCoordinator::OpenFlow::~OpenFlow() {
    if (coordinator_) {
        --coordinator_->openFlows_;
        coordinator_->checkIdle();
    }
}

bool JobCoordinator::isIdle() const {
    return openFlows_ == 0 && queue_.unendedJobs().empty();
}

void JobCoordinator::checkIdle() {
    if (!isIdle()) {
        return;
    }
    quitWhenIdle();
    Q_EMIT becameIdle();
}

void JobCoordinator::requestQuit(const std::shared_ptr<PostActionRunning> &runner) {
    // Quitting now would cancel the jobs that still run and close the questions still open: the program goes once
    // the last of them has ended.
    if (isIdle()) {
        runner->quit();
        return;
    }
    pendingQuit_ = runner;
    showQuitWaiting();
}

void JobCoordinator::showQuitWaiting() {
    // The flow asking to quit is usually ending itself, so the entry that says so is shown only when something else
    // is still open after it.
    spawnOnMain([self = QPointer<JobCoordinator>(this)]() -> QCoro::Task<> {
        if (self && self->pendingQuit_ && !self->quitEntry_ && !self->isIdle()) {
            self->quitEntry_ = Uuid::random();
            // An empty entry name: the line under the title stays empty instead of telling of a job's first steps.
            self->progress_.start(*self->quitEntry_, QString::fromStdString(L10n::string("progress.quitWhenDone")),
                                  JobProgress{.currentEntryName = std::string()}, false);
        }
        co_return;
    });
}

void JobCoordinator::quitWhenIdle() {
    if (!pendingQuit_ || !isIdle()) {
        return;
    }
    // Posted, as the flow of the job that ended last is still unwinding; and looked at again when it runs, as a
    // command may have started its next flow meanwhile: then the quit waits for that one too.
    spawnOnMain([self = QPointer<JobCoordinator>(this)]() -> QCoro::Task<> {
        if (!self || !self->pendingQuit_) {
            co_return;
        }
        if (!self->isIdle()) {
            self->showQuitWaiting();
            co_return;
        }
        if (self->quitEntry_) {
            self->progress_.finish(*std::exchange(self->quitEntry_, std::nullopt));
        }
        std::exchange(self->pendingQuit_, nullptr)->quit();
    });
}

void JobCoordinator::withdrawQuit() {
    pendingQuit_ = nullptr;
    if (quitEntry_) {
        progress_.finish(*std::exchange(quitEntry_, std::nullopt));
    }
}

} // namespace kestro
