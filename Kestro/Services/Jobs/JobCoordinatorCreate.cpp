// The create flow: plan, confirm a later move to the Trash, record, estimate off the main thread, run the job with
// its own 7zz driver, then the toast, the report or the alert, and the post-actions.
#include <filesystem>
#include <utility>

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/PerformancePolicy.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/ResultReportKind.h"

namespace kestro {

QCoro::Task<std::optional<JobResult>> JobCoordinator::create(CreateRequest request) {
    const OpenFlow flowIsOpen(*this);
    if (request.inputs.empty()) {
        co_return std::nullopt;
    }
    std::error_code ignored;
    const bool singleInputIsDirectory =
        request.inputs.size() == 1 && std::filesystem::is_directory(request.inputs.front().path(), ignored);
    const auto plan = CreatePlanner::plan(request.inputs, request.options, singleInputIsDirectory);
    const Url archive = plan.outputURL;
    const auto name = plan.fileName();
    const Url outputFolder = plan.outputDirectory();
    std::vector<Url> read;
    for (const auto &input : request.inputs) {
        read.push_back(input.deletingLastPathComponent());
    }

    // Named first: GCC mishandles a braced list inside a co_await expression.
    std::vector<std::string> asked(1, name);
    if (request.after.trashSource && !co_await confirmTrash(std::move(asked), TrashMoment::afterCompressing,
                                                            request.window)) {
        co_return std::nullopt;
    }
    const auto ask = outputConflictAsk(request.window);

    while (true) {
        RecordedJob job;
        job.read = read;
        job.write = {outputFolder};
        job.window = request.window;
        job.kind = TaskKind::create;
        job.name = name;
        job.progressTitle = L10n::format("progress.compressing", {name});
        job.destination = outputFolder;
        job.payload = TaskPayload{TaskPayload::Create{request.inputs, CreateOptionsSnapshot(plan.options)}};
        job.prepare = [&](Uuid id, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
            // Started in its own statement: GCC mishandles a lambda temporary inside a co_await expression.
            auto walk = QtConcurrent::run([estimateWorkload = operations.estimateWorkload, inputs = request.inputs] {
                return estimateWorkload(inputs);
            });
            const auto estimate = co_await walk;
            const auto algorithm = plan.options.advanced ? plan.options.advanced->algorithm : std::nullopt;
            if (PerformancePolicy::isSingleStreamZip(plan.options.format, algorithm, estimate.totalBytes,
                                                     estimate.largestBytes)) {
                progress_.setNote(id, QString::fromStdString(L10n::string("progress.note.singleStreamZip")));
            }
            const WorkloadProfile profile{
                .kind = WorkloadProfile::Kind::create,
                // An estimate that stopped early still counts every input.
                .entryCount = std::max<std::int64_t>(estimate.entryCount, std::ssize(request.inputs)),
                .totalBytes = estimate.totalBytes,
                .format = plan.options.format,
                .isSolid = false,
                .algorithmSupportsThreads = PerformancePolicy::algorithmSupportsThreads(plan.options.format)};
            const ExecutionPlan execution = co_await planJob(profile);
            CreateHooks hooks{std::move(progress), waitingResolver(id, ask),
                              waitingDeletionConsent(id, request.window)};
            co_return [create = operations.create, plan, hooks = std::move(hooks), execution] {
                auto result = create(plan, hooks, execution);
                // A failed verification is one more failure of the job, named after the archive.
                if (result.verification) {
                    if (const auto *failed =
                            std::get_if<JobResult::Verification::Failed>(&result.verification->value)) {
                        result.failures.push_back(EntryFailure{plan.fileName(), failed->error});
                    }
                }
                return JobOutcome::created(std::move(result));
            };
        };
        auto run = co_await runRecorded(std::move(job));
        if (!run) {
            co_return std::nullopt;
        }
        if (const auto *failure = run->result.error()) {
            if (co_await retriesAfterFailure(*failure, request.failed, archive, outputFolder, request.window,
                                             request.summaryOnly)) {
                run->access.release();
                continue;
            }
            co_return std::nullopt;
        }
        auto result = run->result.outcome()->jobResult(JobOutcome::Kind::created);
        if (!result) {
            co_return std::nullopt;
        }
        setLastResult(*result);
        // Named after what was really written: a name settled at commit ("report (1).zip"), or a set's first part.
        const Url written = result->outputURLs.empty() ? archive : result->outputURLs.front();
        const auto writtenName = written.lastPathComponent();
        // The sources stay where they are when the archive left some of their items out, and the user is told.
        PostActions after = request.after;
        const bool trashKeptForExclusions = after.trashSource && result->excludedItems > 0;
        if (trashKeptForExclusions) {
            after.trashSource = false;
        }
        runPostActions(after, *result, outputFolder, request.inputs, "notification.compressed %@", {writtenName});
        if (trashKeptForExclusions && result->isCompleteSuccess()) {
            showToast(L10n::string("toast.trashKeptForExclusions"), "exclamationmark.triangle",
                      std::vector<Url>{written});
            co_return result;
        }
        if (request.summaryOnly) {
            co_return result;
        }
        if (!result->isCompleteSuccess()) {
            ResultReportChoice choice = ResultReportChoice::done;
            if (reportPresenter) {
                choice = co_await reportPresenter(writtenName, *result, outputFolder, ResultReportKind::create,
                                                  request.window);
            }
            if (choice == ResultReportChoice::showInFinder && postActions_) {
                postActions_->reveal({written});
            }
            co_return result;
        }
        const auto size = ByteCountFormatter::fileStyle(result->bytesWritten);
        const auto *key = result->verification ? "toast.compressedVerified %@ %@" : "toast.compressed %@ %@";
        showToast(L10n::format(key, {writtenName, size}), "checkmark.circle", std::vector<Url>{written});
        co_return result;
    }
}

} // namespace kestro
