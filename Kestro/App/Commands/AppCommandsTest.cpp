// Testing archives handed to the program from outside, one after another.
#include "Commands/AppCommands.h"
#include "Commands/CommandInputs.h"
#include "KestroCore/L10n.h"
#include "Stores/SettingsStore.h"

namespace kestro {

QCoro::Task<ActionResult> AppCommands::test(std::vector<Url> urls, std::optional<Uuid> requestID) {
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    for (const auto &archive : fileUrlsOf(urls)) {
        // Read anew for each archive.
        auto listing = jobs_.list(ArchiveSource::forFile(archive), std::nullopt, std::nullopt,
                                  encodingCandidates(settings_.settings()), {});
        const auto answer = co_await listing;
        if (!answer) {
            result.failures.push_back(ActionFailure{archive, L10n::string("term.cancelled")});
            continue;
        }
        if (const auto *error = std::get_if<ArchiveError>(&*answer)) {
            auto shown = jobs_.presentError(*error, archive, std::nullopt, {});
            co_await shown;
            result.failures.push_back(ActionFailure{archive, error->errorDescription()});
            continue;
        }
        const auto &listed = std::get<JobCoordinator::Listing>(*answer);
        std::optional<ArchiveError> jobError;
        auto job = jobs_.test(listed.listing, listed.password, {}, {},
                              [&jobError](const ArchiveError &error) { jobError = error; });
        const auto tested = co_await job;
        if (tested && tested->isOK()) {
            result.succeeded.push_back(archive);
        } else {
            // A test that ran and found damage reports that, not an error of an earlier password attempt.
            const bool ended = !tested && jobError;
            result.failures.push_back(
                ActionFailure{archive, ended ? jobError->errorDescription() : L10n::string("term.testFailed")});
        }
    }
    co_return result;
}

} // namespace kestro
