// The listing that every command over archives starts with: an open window's, or one of its own.
#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

std::optional<JobCoordinator::Listing> AppCommands::heldListing(const Url &archive,
                                                                const std::optional<std::string> &password,
                                                                const std::optional<NameEncoding> &encoding) const {
    if (!hooks.windowListing) {
        return std::nullopt;
    }
    auto held = hooks.windowListing(archive);
    if (!held || (password && password != held->password) || (encoding && encoding != held->listing->encoding)) {
        return std::nullopt;
    }
    return held;
}

QCoro::Task<std::optional<JobCoordinator::Listing>>
AppCommands::listForCommand(Url archive, std::optional<std::string> password, ActionResult &result) {
    if (auto held = heldListing(archive, password)) {
        co_return held;
    }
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
