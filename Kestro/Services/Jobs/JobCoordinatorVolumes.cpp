// Splitting and joining: recorded jobs that ask no password, show no report and run no post-actions. Their only
// surfaces are the record, the progress entry, one toast and the error alert.
#include <utility>

#include "Base/Concurrency/MainThreadAnswer.h"
#include "Services/Jobs/JobCoordinator.h"

namespace kestro {

// Turns the coroutine `ask` into a plain function that the job's work can call and get a decision
// from. The question itself runs on the main thread, with the job's progress entry marked as
// waiting while it is open.
std::function<ConflictDecision(const Url &)> JobCoordinator::waitingResolver(const Uuid &id, ConflictAsk ask) {
    return [progress = QPointer<ProgressDisplay>(&progress_), id, ask = std::move(ask)](const Url &url) {
        return askOnMainThread<ConflictDecision>(
            [progress, id, ask, url]() -> QCoro::Task<ConflictDecision> {
                if (progress) {
                    progress->setWaiting(id, true);
                }
                // The display may be destroyed while the question is open, so the `QPointer` is
                // tested again after the await rather than trusted from before it.
                auto decision = co_await ask(url);
                if (progress) {
                    progress->setWaiting(id, false);
                }
                co_return decision;
            },
            ConflictDecision::cancel);
    };
}

// The counterpart of `waitingResolver` for a yes or no about deleting an item for good. Only a yes
// from the hook permits it.
std::function<bool(const Url &)> JobCoordinator::waitingDeletionConsent(const Uuid &id, Window window) {
    // The hook is taken now, as the job is prepared; the window may close while the job runs.
    return [progress = QPointer<ProgressDisplay>(&progress_), id, hook = permanentDeletionConfirmation,
            window](const Url &item) {
        // With no hook there is nobody to ask, so the answer is no, given at once without a trip
        // to the main thread or a waiting mark.
        if (!hook) {
            return false;
        }
        return askOnMainThread<bool>(
            [progress, id, hook, window, item]() -> QCoro::Task<bool> {
                if (progress) {
                    progress->setWaiting(id, true);
                }
                const bool deleting = co_await hook(item.lastPathComponent(), window);
                if (progress) {
                    progress->setWaiting(id, false);
                }
                co_return deleting;
            },
            false);
    };
}

// Without a prompt each conflict is answered with `cancel`, so nothing is decided on the user's
// behalf.
JobCoordinator::ConflictAsk JobCoordinator::outputConflictAsk(Window window) {
    // The hook is taken now, as the flow starts; the window may close while the job runs.
    return [hook = outputConflictPrompt, window](Url url) -> QCoro::Task<ConflictDecision> {
        if (!hook) {
            co_return ConflictDecision::cancel;
        }
        // `hook` lives in the closure, not in the coroutine's frame, so whoever calls this must
        // keep the closure alive until the answer is in. `waitingResolver` does so by copying
        // `ask` into the closure it hands over.
        co_return co_await hook(std::move(url), window);
    };
}

void JobCoordinator::showToast(const std::string &text, const char *symbol, std::optional<std::vector<Url>> reveal) {
    if (!toast_) {
        return;
    }
    std::optional<ToastDisplay::Action> action;
    // No list means no button. An empty list still gives a button, but pressing it does nothing.
    // The closure shares ownership of the runner, so the button works even after `postActions_` is
    // replaced.
    if (reveal) {
        action = ToastDisplay::Action{"common.showInFinder", [runner = postActions_, urls = std::move(*reveal)] {
                                          if (runner && !urls.empty()) {
                                              runner->reveal(urls);
                                          }
                                      }};
    }
    toast_->show(QString::fromStdString(text), QString::fromLatin1(symbol), false, std::move(action));
}

// Runs the job again for as long as `retriesAfterFailure` says so, and returns a result only on
// success. `job` must stay whole between rounds, so its fields are copied into a new `RecordedJob`
// each time, which `runRecorded` then consumes.
QCoro::Task<std::optional<JobResult>> JobCoordinator::runVolumeJob(VolumeJob job, Window window, FailureHook failed) {
    const auto ask = outputConflictAsk(window);
    while (true) {
        RecordedJob recorded;
        recorded.read = {job.read};
        recorded.write = {job.write};
        recorded.window = window;
        recorded.kind = job.kind;
        recorded.name = job.name;
        recorded.progressTitle = job.title;
        recorded.destination = job.write;
        recorded.payload = job.payload;
        // `job` and `ask` are captured by reference because this frame outlasts the await on
        // `runRecorded`. The work leaves for another thread, so it takes its own copy of `job.job`
        // and owns its hooks.
        recorded.prepare = [this, &job, &ask, window](Uuid id, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
            // Built anew for each attempt, as the id that ties both questions to their progress
            // entry is only known here.
            VolumeHooks hooks{std::move(progress), waitingResolver(id, ask), waitingDeletionConsent(id, window)};
            co_return [work = job.job, hooks = std::move(hooks)] { return work(hooks); };
        };
        auto run = co_await runRecorded(std::move(recorded));
        if (!run) {
            co_return std::nullopt;
        }
        if (const auto *error = run->result.error()) {
            if (co_await retriesAfterFailure(*error, failed, job.failureAnchor, job.write, window)) {
                // This attempt's access is given up before the loop asks for the next one, instead
                // of being held until `run` goes out of scope.
                run->access.release();
                continue;
            }
            co_return std::nullopt;
        }
        // Copies the result out only if the outcome has the kind the caller named. On a mismatch
        // the flow ends without a toast and `lastResult` is not set.
        const auto result = run->result.outcome()->jobResult(job.outcome);
        if (!result) {
            co_return std::nullopt;
        }
        setLastResult(*result);
        showToast(job.toast(*result), "checkmark.circle", result->outputURLs);
        co_return result;
    }
}

// Describes the split as a `VolumeJob` and leaves the running, retrying and toast to
// `runVolumeJob`.
QCoro::Task<std::optional<JobResult>> JobCoordinator::split(SplitPlan plan, Window window, FailureHook failed) {
    const OpenFlow flowIsOpen(*this);
    const auto name = plan.source.lastPathComponent();
    // `outcome` must name the same kind that the `job` closure builds, or `runVolumeJob` drops a
    // good result. The closure holds copies of the operation and the plan, so each retry works
    // from the same input.
    VolumeJob job{
        .name = name,
        .title = L10n::format("progress.splitting", {name}),
        .read = plan.source.deletingLastPathComponent(),
        .write = plan.outputDirectory,
        .kind = TaskKind::split,
        .payload = TaskPayload{TaskPayload::Split{plan.source, plan.volumeBytes, plan.outputDirectory}},
        .job = [split = operations.split,
                plan](const VolumeHooks &hooks) { return JobOutcome::split(split(plan, hooks)); },
        .outcome = JobOutcome::Kind::split,
        .toast =
            [name](const JobResult &result) {
                // Counts the files written but names the source: three volumes made from `big.zip`
                // give 3 and `big.zip`.
                return L10n::format("toast.split %lld %@", {std::ssize(result.outputURLs), name});
            },
        .failureAnchor = plan.source,
    };
    co_return co_await runVolumeJob(std::move(job), window, std::move(failed));
}

QCoro::Task<std::optional<JobResult>> JobCoordinator::join(JoinPlan plan, Window window, FailureHook failed) {
    const OpenFlow flowIsOpen(*this);
    // The joined file names the job; the first part is what a failure is about.
    const auto name = plan.outputURL.lastPathComponent();
    // Reading and writing may touch different folders: joining `/in/a.001` into `/out/a.zip` reads
    // `/in` and writes `/out`. The toast ignores the result, as the name is already known from the
    // plan.
    VolumeJob job{
        .name = name,
        .title = L10n::format("progress.joining", {name}),
        .read = plan.firstPart.deletingLastPathComponent(),
        .write = plan.outputURL.deletingLastPathComponent(),
        .kind = TaskKind::join,
        .payload = TaskPayload{TaskPayload::Join{plan.firstPart, plan.outputURL}},
        .job = [join = operations.join,
                plan](const VolumeHooks &hooks) { return JobOutcome::joined(join(plan, hooks)); },
        .outcome = JobOutcome::Kind::joined,
        .toast = [name](const JobResult &) { return L10n::format("toast.joined %@", {name}); },
        .failureAnchor = plan.firstPart,
    };
    co_return co_await runVolumeJob(std::move(job), window, std::move(failed));
}

} // namespace kestro
