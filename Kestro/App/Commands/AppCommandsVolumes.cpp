// Splitting one file into volumes and joining a volume set, each after its sheet.
#include "App/Commands/AppCommands.h"
#include "Features/Volumes/JoinSheet.h"
#include "Features/Volumes/SplitSheet.h"

namespace kestro {

// Both commands follow the same path: refuse anything but a file URL, get a plan from the hook or
// else from the sheet, then run the job and return its result and error in a CommandOutcome. No
// job starts without a plan.
QCoro::Task<CommandOutcome> AppCommands::split(Url url, std::optional<std::int64_t> initialVolumeBytes, Window window) {
    const JobCoordinator::OpenFlow open(jobs_);
    if (!url.isFileUrl()) {
        co_return CommandOutcome{};
    }
    std::optional<SplitPlan> plan;
    if (hooks.splitSheet) {
        auto answer = hooks.splitSheet(url, initialVolumeBytes, window);
        plan = co_await answer;
    } else {
        auto answer = SplitSheet::present(url, initialVolumeBytes, window.data());
        plan = co_await answer;
    }
    // A dismissed sheet returns the default outcome, as a URL that is no file does.
    if (!plan) {
        co_return CommandOutcome{};
    }
    CommandOutcome outcome{.started = true};
    // The callback writes into outcome by reference, so outcome must outlive the job; awaiting the
    // job before returning ensures that.
    auto job = jobs_.split(std::move(*plan), window, [&outcome](const ArchiveError &error) { outcome.error = error; });
    outcome.result = co_await job;
    co_return outcome;
}

QCoro::Task<CommandOutcome> AppCommands::join(Url url, Window window) {
    const JobCoordinator::OpenFlow open(jobs_);
    if (!url.isFileUrl()) {
        co_return CommandOutcome{};
    }
    std::optional<JoinPlan> plan;
    // A set hook replaces the sheet, and its answer is treated the same way.
    if (hooks.joinSheet) {
        auto answer = hooks.joinSheet(url, window);
        plan = co_await answer;
    } else {
        auto answer = JoinSheet::present(url, window.data());
        plan = co_await answer;
    }
    if (!plan) {
        co_return CommandOutcome{};
    }
    CommandOutcome outcome{.started = true};
    auto job = jobs_.join(std::move(*plan), window, [&outcome](const ArchiveError &error) { outcome.error = error; });
    outcome.result = co_await job;
    co_return outcome;
}

} // namespace kestro
