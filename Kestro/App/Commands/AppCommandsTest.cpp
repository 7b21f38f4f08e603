// Testing archives handed to the program from outside, one after another.
#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

// Tests archives in turn and sorts them into the succeeded and failed lists of one ActionResult.
// testsInOneRead chooses the path for each: a single read when no window holds a listing and jobs_
// can do without one, otherwise a listing from listForCommand and then the test. The retry of a
// test uses the same choice.
bool AppCommands::testsInOneRead(const Url &archive) const {
    return !heldListing(archive, std::nullopt) && jobs_.testsWithoutListing(ArchiveSource::forFile(archive));
}

QCoro::Task<ActionResult> AppCommands::test(std::vector<Url> urls, std::optional<Uuid> requestID) {
    const JobCoordinator::OpenFlow open(jobs_);
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    for (const auto &archive : distinctArchives(fileUrlsOf(urls))) {
        // New for each archive, so an error cannot carry over to the next one.
        std::optional<ArchiveError> jobError;
        const auto failed = [&jobError](const ArchiveError &error) { jobError = error; };
        std::optional<TestResult> tested;
        if (testsInOneRead(archive)) {
            auto job = jobs_.testWhole(ArchiveSource::forFile(archive), encodingCandidates(settings_.settings()), {},
                                       failed);
            tested = co_await job;
        } else {
            auto listing = listForCommand(archive, std::nullopt, result);
            const auto listed = co_await listing;
            // listForCommand has already recorded the failure.
            if (!listed) {
                continue;
            }
            auto job = jobs_.test(listed->listing, listed->password, {}, {}, failed);
            tested = co_await job;
        }
        // A result alone is not enough, since a finished test can still report damage.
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
