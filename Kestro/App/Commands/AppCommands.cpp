// The commands' shared steps: a create job with its own outcome, the options of a compression from the settings,
// and revealing a folder.
#include "App/Commands/AppCommands.h"

#include <utility>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Services/Jobs/PostActionRunning.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

// The stores and the coordinator are held by reference and must outlive these commands. The toast
// may be null and is tracked by a QPointer, so it reads as null once the widget is destroyed.
AppCommands::AppCommands(JobCoordinator &jobs, SettingsStore &settings, IgnoreRuleStore &ignoreRules,
                         ToastDisplay *toast)
    : jobs_(jobs), settings_(settings), ignoreRules_(ignoreRules), toast_(toast) {}

void AppCommands::spawn(std::function<QCoro::Task<>(AppCommands &)> command) {
    // Captures a weak pointer to the self_ cell instead of `this`. The cell goes with the
    // commands, so a task that first runs after their destruction fails to lock it and ends
    // without calling the command.
    spawnOnMain([alive = std::weak_ptr<AppCommands *>(self_), command = std::move(command)]() -> QCoro::Task<> {
        const auto self = alive.lock();
        if (!self) {
            co_return;
        }
        auto run = command(**self);
        co_await run;
    });
}

QCoro::Task<CommandOutcome> AppCommands::runCreate(JobCoordinator::CreateRequest request) {
    // Marked as started before the job exists, so that a job which ends without a result can be
    // told from a command that never reached one.
    CommandOutcome outcome{.started = true};
    // Replaces whatever callback the caller had set, and must come before the request is moved. It
    // writes to a local of this coroutine, which stays in its frame while the job is awaited
    // below.
    request.failed = [&outcome](const ArchiveError &error) { outcome.error = error; };
    auto job = jobs_.create(std::move(request));
    outcome.result = co_await job;
    co_return outcome;
}

CreateOptions AppCommands::settingsOptions(ArchiveFormat format, CompressionLevel level) const {
    const AppSettings &settings = settings_.settings();
    CreateOptions options{.format = format,
                          .level = level,
                          .excludeMacOSMetadata = settings.excludeMacOSMetadata,
                          .forWindows = settings.createForWindows,
                          .existingOutput = OutputConflictPolicy::ask,
                          .encryption = EncryptionMethod::none,
                          .encryptFileNames = true,
                          .solid = SolidMode::automatic,
                          .verifyAfterCreate = settings.verifyAfterCompress};
    // The patterns are read at this call, so rules edited later do not reach options already
    // built.
    options.excludePatterns = ignoreRules_.rules().patterns();
    return options;
}

void AppCommands::reveal(const Url &url) const {
    // Without a runner for post-actions the call does nothing.
    if (const auto &runner = jobs_.postActions()) {
        runner->reveal({url});
    }
}

} // namespace kestro
