// The listing that every command over archives starts with.
#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

QCoro::Task<std::optional<JobCoordinator::Listing>>
AppCommands::listForCommand(Url archive, std::optional<std::string> password, ActionResult &result) {
    // Read anew for each archive: the encodings to try follow the settings of the moment.
    auto listing = jobs_.list(ArchiveSource::forFile(archive), std::move(password), std::nullopt,
                              encodingCandidates(settings_.settings()), {});
    auto answer = co_await listing;
    if (!answer) {
        result.failures.push_back(ActionFailure{archive, L10n::string("term.cancelled")});
        co_return std::nullopt;
    }
    if (const auto *error = std::get_if<ArchiveError>(&*answer)) {
        auto shown = jobs_.presentError(*error, archive, std::nullopt, {});
        co_await shown;
        result.failures.push_back(ActionFailure{archive, error->errorDescription()});
        co_return std::nullopt;
    }
    co_return std::get<JobCoordinator::Listing>(std::move(*answer));
}

} // namespace kestro
