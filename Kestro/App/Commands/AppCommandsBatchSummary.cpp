// The one summary of a batch: a toast when every input succeeded completely, else a report with a row per input.
#include "App/Commands/AppCommands.h"
#include "KestroCore/L10n.h"
#include "Services/Jobs/PostActionRunning.h"
#include "Services/Jobs/ResultReportKind.h"
#include "Services/Jobs/ToastDisplay.h"

namespace kestro {

QCoro::Task<> AppCommands::presentBatchSummary(JobResult summary, std::int64_t total, Url destination, TaskKind kind) {
    if (summary.failures.empty()) {
        // The toast widget may be absent or already destroyed; a complete success then ends
        // silently.
        if (toast_) {
            const auto text = L10n::format(
                kind == TaskKind::extract ? "toast.batchExtracted %lld" : "toast.batchCompressed %lld", {total});
            // The button can be pressed long after this coroutine has ended, so its action holds
            // copies of the runner and the destination and does not touch these commands.
            toast_->show(QString::fromStdString(text), QStringLiteral("checkmark.circle"), false,
                         ToastDisplay::Action{"common.showInFinder", [runner = jobs_.postActions(), destination] {
                                                  if (runner) {
                                                      runner->reveal({destination});
                                                  }
                                              }});
        }
        co_return;
    }
    const auto name = L10n::format("report.batch.name %lld", {total});
    // Stays at done when no presenter is set, so the failures are then neither shown nor followed
    // by a reveal.
    ResultReportChoice choice = ResultReportChoice::done;
    if (jobs_.reportPresenter) {
        auto answer = jobs_.reportPresenter(name, summary, destination, ResultReportKind::batch, {});
        choice = co_await answer;
    }
    // A batch offers no retry.
    if (choice == ResultReportChoice::showInFinder) {
        reveal(destination);
    }
}

QCoro::Task<> AppCommands::finishBatch(const BatchTally &tally, PostActions once, std::int64_t total, Url destination,
                                       TaskKind kind) {
    // Gates both runs of the post-actions below. A batch in which every input failed still gets
    // its report, but no notification and no quitting.
    const bool anySucceeded = tally.anySucceeded();
    const auto bodyKey =
        kind == TaskKind::extract ? "notification.extractedCount %lld" : "notification.compressedCount %lld";
    const std::int64_t succeeded = tally.summary().succeededEntries;
    if (anySucceeded) {
        // Works on a copy with quitting taken out, so that the other actions run before the
        // summary, and quitting has its own call at the end.
        PostActions before = once;
        before.quit = false;
        // The notification counts what the tally has as succeeded, whereas the toast and the
        // report name use the total of inputs. With 2 successes out of 3, the two numbers differ.
        jobs_.runPostActions(before, JobResult{}, destination, {}, bodyKey, {succeeded});
    }
    auto summary = presentBatchSummary(tally.summary(), total, destination, kind);
    // Waits until the summary is done with; for a report this includes the user's answer, and the
    // quit below depends on that order.
    co_await summary;
    // Last, so that the summary is seen before the program goes.
    if (anySucceeded && once.quit) {
        jobs_.runPostActions(PostActions{.quit = true}, JobResult{}, destination, {}, bodyKey, {succeeded});
    }
}

} // namespace kestro
