/*
 * Builds the set of functions through which browser windows reach the job coordinator and the
 * settings. Most entries hand their arguments straight on, while listing, the error alert and the
 * extract sheet go through the coroutines above the factory. Those translate the coordinator's
 * answer or keep a flow open for as long as the user is being asked. The entries hold plain
 * pointers, so the coordinator and the settings store must outlive every copy of the set.
 */
#include "Features/Browser/BrowserJobs.h"

#include "Services/Stores/SettingsStore.h"

namespace kestro {

namespace {

// Free coroutines, so that nothing they use lives in a closure that may be gone when they resume.
QCoro::Task<BrowserListingOutcome> listThrough(JobCoordinator *coordinator, BrowserListingRequest request) {
    auto answer =
        co_await coordinator->list(std::move(request.source), std::move(request.password), request.encodingOverride,
                                   std::move(request.candidates), std::move(request.window), request.stop);
    if (!answer) {
        // Three endings are told apart: no answer stays an empty outcome, an error is passed on as
        // a value, and a listing is repacked with its password.
        co_return std::nullopt;
    }
    if (auto *error = std::get_if<ArchiveError>(&*answer)) {
        co_return BrowserListingOutcome(std::in_place, std::move(*error));
    }
    auto &listed = std::get<JobCoordinator::Listing>(*answer);
    co_return BrowserListingOutcome(std::in_place,
                                    BrowserListing{std::move(listed.listing), std::move(listed.password)});
}

// A window's sheet and alert outside any flow hold the program open as a flow does.
QCoro::Task<bool> presentErrorThrough(JobCoordinator *coordinator, ArchiveError error, Url archive) {
    // Lives in the coroutine's frame, so the flow ends only after the alert has been answered and
    // the task finishes.
    const JobCoordinator::OpenFlow open(*coordinator);
    auto shown = coordinator->presentError(std::move(error), std::move(archive), std::nullopt, nullptr);
    co_return co_await shown;
}

QCoro::Task<std::optional<ExtractSheetChoice>>
presentSheetThrough(JobCoordinator *coordinator, BrowserJobs::ExtractSheetPresenter sheet, std::string archiveName,
                    std::optional<std::int64_t> selectionCount, AppSettings defaults, QWidget *window) {
    const JobCoordinator::OpenFlow open(*coordinator);
    // The presenter was passed by value, so it stays alive in this frame while the sheet is up.
    auto answer = sheet(std::move(archiveName), selectionCount, std::move(defaults), window);
    co_return co_await answer;
}

} // namespace

BrowserJobs BrowserJobs::through(JobCoordinator &coordinator, SettingsStore &settings,
                                 ExtractSheetPresenter extractSheet) {
    JobCoordinator *jobs = &coordinator;
    return {
        .list = [jobs](BrowserListingRequest request) { return listThrough(jobs, std::move(request)); },
        .extract = [jobs](JobCoordinator::ExtractRequest request) { return jobs->extract(std::move(request)); },
        .extractWhole =
            [jobs](JobCoordinator::WholeExtractRequest request) { return jobs->extractWhole(std::move(request)); },
        .extractsWithoutListing =
            [jobs](const ArchiveSource &source, const ExtractOptions &options) {
                return jobs->extractsWithoutListing(source, options);
            },
        .test =
            [jobs](SharedListing listing, std::optional<std::string> password, QPointer<QWidget> window,
                   PasswordAccepted accepted) {
                return jobs->test(std::move(listing), std::move(password), std::move(window), std::move(accepted));
            },
        .settings = [store = &settings] { return store->settings(); },
        .extractSheet =
            [jobs, sheet = std::move(extractSheet)](std::string archiveName, std::optional<std::int64_t> selectionCount,
                                                    AppSettings defaults, QWidget *window) {
                // The sheet is copied and not moved, as the same entry may be called again for
                // another extraction.
                return presentSheetThrough(jobs, sheet, std::move(archiveName), selectionCount, std::move(defaults),
                                           window);
            },
        .presentError = [jobs](ArchiveError error,
                               Url archive) { return presentErrorThrough(jobs, std::move(error), std::move(archive)); },
        .holdOpen = [jobs]() -> std::shared_ptr<const void> {
            // The caller gets an opaque handle; the flow ends when the last copy of it is dropped.
            return std::make_shared<const JobCoordinator::OpenFlow>(*jobs);
        },
    };
}

} // namespace kestro
