/*
 * Builds the two one-button alerts from localized text and hands them to the presenter on the main
 * thread. Showing is posted, so it needs a running event loop and returns before the alert
 * appears.
 */
#include "App/Update/UpdateAlerts.h"

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/AlertPresenter.h"

namespace kestro {

namespace {

AlertDescription informational(const char *title, const char *message) {
    return {AlertDescription::Style::informational,
            L10n::string(title),
            L10n::string(message),
            {L10n::string("common.ok")}};
}

} // namespace

AlertDescription UpdateAlerts::unconfigured() {
    return informational("update.unconfigured.title", "update.unconfigured.message");
}

AlertDescription UpdateAlerts::packageManaged() {
    return informational("update.packageManaged.title", "update.packageManaged.message");
}

void UpdateAlerts::show(AlertDescription alert) {
    // The closure owns the alert and lives until the task ends, so the description outlasts the
    // await.
    spawnOnMain([alert = std::move(alert)]() -> QCoro::Task<> {
        auto shown = AlertPresenter::current().show(alert, nullptr);
        co_await shown;
    });
}

} // namespace kestro
