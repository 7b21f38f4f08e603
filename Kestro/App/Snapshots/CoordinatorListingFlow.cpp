#include "Snapshots/CoordinatorListingFlow.h"

#include "Jobs/JobCoordinator.h"

namespace kestro {
namespace {

// A plain function, not the lambda itself: the coroutine must not read the lambda's captures, which die with the
// flow object while the listing may still run.
QCoro::Task<BrowserListingOutcome> list(JobCoordinator &jobs, BrowserListingRequest request) {
    auto listing = jobs.list(std::move(request.source), std::move(request.password), request.encodingOverride,
                             std::move(request.candidates), request.window);
    auto answer = co_await std::move(listing);
    if (!answer) {
        co_return std::nullopt;
    }
    if (auto *listed = std::get_if<JobCoordinator::Listing>(&*answer)) {
        co_return BrowserListing{std::move(listed->listing), std::move(listed->password)};
    }
    co_return std::get<ArchiveError>(std::move(*answer));
}

} // namespace

BrowserListingFlow coordinatorListingFlow(JobCoordinator &jobs) {
    return [&jobs](BrowserListingRequest request) { return list(jobs, std::move(request)); };
}

} // namespace kestro
