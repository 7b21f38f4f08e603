// Archives of several items with one choice of format and level: one archive per item, or one for all.
#include <filesystem>
#include <set>

#include "Commands/AppCommands.h"
#include "Commands/BatchPostActions.h"
#include "Commands/CommandInputs.h"
#include "Features/Compress/BatchCompressSheet.h"
#include "KestroCore/CreatePlanner.h"
#include "Stores/SettingsStore.h"

namespace kestro {
namespace {

// Where the create planner would put the archive of one input.
Url plannedArchive(const Url &input, const CreateOptions &options) {
    std::error_code ignored;
    const bool isDirectory = std::filesystem::is_directory(input.path(), ignored);
    return CreatePlanner::plan({input}, options, isDirectory).outputURL;
}

} // namespace

QCoro::Task<ActionResult> AppCommands::batchCompress(std::vector<Url> urls, std::optional<Uuid> requestID) {
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    const auto inputs = fileUrlsOf(urls);
    if (inputs.empty()) {
        co_return result;
    }
    std::optional<BatchCompressChoice> choice;
    if (hooks.batchCompressSheet) {
        auto answer = hooks.batchCompressSheet(inputs, {});
        choice = co_await answer;
    } else {
        auto answer = BatchCompressSheet::present(inputs, settings_.settings(), nullptr);
        choice = co_await answer;
    }
    if (!choice) {
        co_return result;
    }
    // Built after the sheet has closed, so settings changed meanwhile apply.
    const CreateOptions options = settingsOptions(choice->format, choice->level);
    const PostActions chosenAfter = settings_.settings().compressAfter;

    if (choice->mode == BatchCompressChoice::Mode::together) {
        JobCoordinator::CreateRequest request{
            .inputs = inputs, .options = options, .summaryOnly = false, .after = chosenAfter};
        auto job = runCreate(std::move(request));
        const auto outcome = co_await job;
        if (outcome.result) {
            result.succeeded = inputs;
            result.outputURLs = outcome.result->outputURLs;
        }
        co_return result;
    }

    const auto after = BatchPostActions::split(chosenAfter, inputs.size());
    struct Pending {
        Url input;
        QCoro::Task<std::optional<JobResult>> job;
        std::shared_ptr<std::optional<ArchiveError>> error;
    };
    std::vector<Pending> pending;
    pending.reserve(inputs.size());
    // Inputs that would make the same archive (a repeated item, or "a.txt" beside "a.png") must not replace each
    // other's: every archive after the first of a name is written under the next free numbered name.
    std::set<Url> planned;
    for (const auto &input : inputs) {
        CreateOptions own = options;
        if (!planned.insert(plannedArchive(input, options)).second) {
            own.existingOutput = OutputConflictPolicy::rename;
        }
        auto error = std::make_shared<std::optional<ArchiveError>>();
        JobCoordinator::CreateRequest request{.inputs = {input},
                                              .options = std::move(own),
                                              .summaryOnly = true,
                                              .after = after.perJob,
                                              .failed = [error](const ArchiveError &ended) { *error = ended; }};
        // Every job is queued before the first is awaited.
        pending.push_back(Pending{input, jobs_.create(std::move(request)), error});
    }
    BatchTally tally(result);
    for (auto &entry : pending) {
        const auto created = co_await entry.job;
        tally.addJob(entry.input, created, *entry.error);
    }
    auto summary = finishBatch(tally, after.once, std::ssize(inputs), inputs.front().deletingLastPathComponent(),
                               TaskKind::create);
    co_await summary;
    co_return result;
}

} // namespace kestro
