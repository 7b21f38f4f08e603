// One archive from a set of items: the compress sheet decides every option, or the settings do.
#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "Features/Compress/CompressSheet.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

QCoro::Task<CommandOutcome> AppCommands::compress(std::vector<Url> urls, CompressMode mode,
                                                  std::optional<CompressionLevel> level,
                                                  std::optional<CompressSheetFocus> focus, Window window,
                                                  Origin origin) {
    const JobCoordinator::OpenFlow open(jobs_);
    const auto inputs = fileUrlsOf(urls);
    // Nothing to compress gives a default outcome, not marked as started, which callers can tell
    // from a job that failed.
    if (inputs.empty()) {
        co_return CommandOutcome{};
    }
    // A copy taken before any sheet opens; it seeds the options or the sheet and does not follow
    // later changes.
    const AppSettings settings = settings_.settings();
    std::optional<CreateOptions> options;
    if (mode.directFormat) {
        // A direct compression asks nothing here, so the focus and the origin play no part. An
        // explicit level wins over the one in the settings.
        options = settingsOptions(*mode.directFormat, level.value_or(settings.compressLevel));
    } else {
        AppSettings defaults = settings;
        // The requested format and level are put into a copy that only seeds the sheet, so the
        // stored settings keep their values.
        defaults.compressFormat = mode.sheetFormat.value_or(settings.compressFormat);
        defaults.compressLevel = level.value_or(settings.compressLevel);
        if (hooks.compressSheet) {
            auto answer = hooks.compressSheet(inputs, std::move(defaults), focus, window);
            options = co_await answer;
        } else {
            std::optional<OutsideRequest> outside;
            // Only the built-in sheet learns that the request came from outside; the hook above is
            // not given the origin.
            if (origin == Origin::outside) {
                outside = OutsideRequest{inputs};
            }
            auto answer = CompressSheet::present(inputs, std::move(defaults), ignoreRules_.rules(), focus,
                                                 window.data(), std::move(outside));
            options = co_await answer;
        }
    }
    // The sheet was dismissed: again an outcome that never started, so a cancelled sheet is not
    // reported as a failure.
    if (!options) {
        co_return CommandOutcome{};
    }
    // Read now: post-actions changed while the sheet was open apply.
    JobCoordinator::CreateRequest request{.inputs = inputs,
                                          .options = std::move(*options),
                                          .window = window,
                                          .summaryOnly = false,
                                          .after = settings_.settings().compressAfter};
    // The failure callback is left out of the request because runCreate installs its own to fill
    // the outcome.
    auto job = runCreate(std::move(request));
    co_return co_await job;
}

} // namespace kestro
