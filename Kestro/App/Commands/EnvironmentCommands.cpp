/*
 * Wires one AppCommands to the environment in both directions: commands reach sheets, windows and
 * the inbox through hooks, and the environment reaches the commands through its retry task and
 * request handler. Sheet hooks are copies, so the sheet change signals run takeSheetHooks again to
 * renew them.
 */
#include "App/Commands/EnvironmentCommands.h"

#include "App/Inbox/RequestInbox.h"
#include "App/Shell/AppEnvironment.h"
#include "KestroCore/RequestQueue.h"

namespace kestro {

EnvironmentCommands::EnvironmentCommands(AppEnvironment &environment)
    : QObject(&environment), environment_(environment),
      commands_(environment.jobs(), environment.settings(), environment.ignoreRules(), environment.jobs().toast()) {
    // Sheets set before this object existed raise no signal for it, so they are taken once by
    // hand.
    takeSheetHooks();
    for (const auto changed : {&AppEnvironment::batchCompressSheetChanged, &AppEnvironment::extractSheetChanged,
                               &AppEnvironment::splitSheetChanged, &AppEnvironment::joinSheetChanged,
                               &AppEnvironment::compressSheetChanged}) {
        connect(&environment, changed, this, &EnvironmentCommands::takeSheetHooks);
    }
    // Read when called: the delegate sets these at launch.
    commands_.hooks.openArchives = [this](std::vector<Url> urls) {
        if (const auto &open = environment_.openArchives()) {
            open(std::move(urls));
        }
    };
    commands_.hooks.showSettings = [this] {
        if (const auto &show = environment_.showSettings()) {
            show();
        }
    };
    // The queue is built once, here, from the container and kept inside the hook.
    commands_.hooks.storeResult = [queue = RequestQueue(environment.container())](const ActionResult &result) {
        queue.store(result);
    };
    commands_.hooks.handleRequest = [this](Uuid id) {
        if (auto *inbox = environment_.requestInbox()) {
            inbox->handle(id);
        }
    };
    // The task starts at once, so the captured pointer is read before the first suspension. Code
    // that uses it after the co_await would need this stored lambda to be still alive.
    environment.setRetryTask([this](TaskRecord record, QWidget *window) -> QCoro::Task<bool> {
        auto run = commands_.retry(std::move(record), window);
        co_return co_await run;
    });
    environment.setRequestHandler([this](ActionRequest request) -> QCoro::Task<> {
        auto run = commands_.execute(std::move(request));
        co_await run;
    });
}

void EnvironmentCommands::takeSheetHooks() {
    // Cleared first, so a sheet the environment has since unset does not live on in the commands.
    commands_.hooks.compressSheet = nullptr;
    if (const auto &sheet = environment_.compressSheet()) {
        // The adapter holds its own copy of the sheet and drops the settings argument, which the
        // environment's sheet does not take.
        commands_.hooks.compressSheet = [sheet](std::vector<Url> inputs, AppSettings,
                                                std::optional<CompressSheetFocus> focus, AppCommands::Window window) {
            return sheet(std::move(inputs), focus, window);
        };
    }
    commands_.hooks.batchCompressSheet = environment_.batchCompressSheet();
    commands_.hooks.splitSheet = environment_.splitSheet();
    commands_.hooks.joinSheet = environment_.joinSheet();
    commands_.hooks.extractSheet = nullptr;
    if (const auto &sheet = environment_.extractSheet()) {
        commands_.hooks.extractSheet = [sheet](std::string name, std::int64_t count, AppSettings,
                                               AppCommands::Window window) {
            return sheet(std::move(name), static_cast<int>(count), window);
        };
    }
}

} // namespace kestro
