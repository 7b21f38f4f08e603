/*
 * Turns a menu click into a stored request and then alerts the main program. The request is
 * written before the wake-up, so the program can find it when the link arrives. The launcher is
 * tried first and the session bus serves as the fallback.
 */
#include "KestroFinderExtension/RequestDispatcher.h"

#include "KestroCore/ActionRequest.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Log.h"

namespace kestro {

RequestDispatcher::RequestDispatcher(const Url &container, std::string sourceVersion,
                                     std::shared_ptr<ProgramLauncher> launcher, DistributedNotifications *notifications)
    : queue_(container), sourceVersion_(std::move(sourceVersion)), launcher_(std::move(launcher)),
      notifications_(notifications) {}

std::optional<Uuid> RequestDispatcher::dispatch(FinderAction action, const std::vector<Url> &urls) const {
    const ActionRequest request{Uuid::random(), action, urls, now(), sourceVersion_};
    try {
        // std::system_error must be caught before its base std::exception, or file errors would be
        // logged as encoding errors. Either way no wake-up follows.
        queue_.enqueue(request);
    } catch (const std::system_error &error) {
        Log::ipc().error("Failed to enqueue request " + request.id.text(), loggedError(error.code()));
        return std::nullopt;
    } catch (const std::exception &) {
        Log::ipc().error("Failed to enqueue request " + request.id.text(), LoggedError{"EncodingError", "json", 1});
        return std::nullopt;
    }
    // The outcome of the wake-up does not change the result: once written, the request's id is
    // returned.
    wakeMainApp(IPCContracts::requestURL(request.id));
    return request.id;
}

void RequestDispatcher::wakeMainApp(const Url &link) const {
    // Having no launcher counts as a failed start, so the announcement is still posted.
    const std::error_code error =
        launcher_ ? launcher_->open(link) : std::make_error_code(std::errc::no_such_file_or_directory);
    if (!error) {
        return;
    }
    Log::ipc().error("open request URL failed", loggedError(error));
    // A running program drains its inbox on this announcement even when it could not be started anew.
    if (notifications_ != nullptr) {
        notifications_->post(IPCContracts::requestPostedNotification);
    }
}

} // namespace kestro
