// Testing archives handed to the program from outside, one after another.
#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

QCoro::Task<ActionResult> AppCommands::test(std::vector<Url> urls, std::optional<Uuid> requestID) {
    const JobCoordinator::OpenFlow open(jobs_);
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    for (const auto &archive : distinctArchives(fileUrlsOf(urls))) {
        std::optional<ArchiveError> jobError;
        const auto failed = [&jobError](const ArchiveError &error) { jobError = error; };
        std::optional<TestResult> tested;
        // A stream's test learns its listing as it reads, so the archive is read once; a listing an open window
        // holds costs no read at all.
        if (const auto source = ArchiveSource::forFile(archive);
            !heldListing(archive, std::nullopt) && jobs_.testsWithoutListing(source)) {
            auto job = jobs_.testWhole(source, encodingCandidates(settings_.settings()), {}, failed);
            tested = co_await job;
        } else {
            auto listing = listForCommand(archive, std::nullopt, result);
            const auto listed = co_await listing;
            if (!listed) {
                continue;
            }
            auto job = jobs_.test(listed->listing, listed->password, {}, {}, failed);
            tested = co_await job;
        }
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
