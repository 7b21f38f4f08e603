/*
 * Keeps the module copies, the repair state and the notification status as main-thread state, and
 * runs the slow reads and removals on worker threads through the functions in Environment.
 * refresh() reads and stores; repairExtension() puts its removal between two refreshes, the first
 * to judge the files as they are now, the second to check the result. Signals go out only when a
 * value differs. The object may be destroyed during a co_await, so each one is followed by a test
 * of the guarded pointer before a member is touched.
 */
#include "Features/Permissions/PermissionCenter.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

#include "Base/Concurrency/MainThread.h"
#include "Features/Permissions/NautilusModule.h"
#include "Features/Permissions/PermissionCommands.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

NotificationStatus readNotificationServer() {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // Blocks for up to five seconds, so it must stay off the main thread. An error reply and a
    // timeout both count as denied.
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage ? NotificationStatus::authorized : NotificationStatus::denied;
}

std::function<void()> notificationSettingsOpener() {
    // Each desktop's settings program names its notifications pane differently.
    const std::pair<const char *, const char *> programs[] = {{"gnome-control-center", "notifications"},
                                                              {"systemsettings", "kcm_notifications"}};
    // The first program found wins: with both installed, gnome-control-center is opened. With
    // neither, the empty function makes canOpenNotificationSettings() false.
    for (const auto &[name, paneName] : programs) {
        const auto program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty()) {
            return [program, pane = QString::fromLatin1(paneName)] { QProcess::startDetached(program, {pane}); };
        }
    }
    return {};
}

} // namespace

PermissionCenter::Environment PermissionCenter::Environment::system() {
    Environment environment;
    environment.extensionFolders = NautilusModule::knownFolders();
    environment.moduleFileName = std::string(NautilusModule::fileName);
    environment.ownExtension = []() -> std::string {
        std::error_code error;
        const auto installed = NautilusModule::installedPath();
        // exists() follows links and reports false on an error, so a dangling link counts as not
        // installed although a listing still includes it.
        return !installed.empty() && std::filesystem::exists(installed, error) ? installed.string() : std::string();
    };
    environment.fileManager = QStandardPaths::findExecutable(QStringLiteral("nautilus")).toStdString();
    environment.run = systemRunner();
    environment.remove = [](const std::filesystem::path &path) -> std::optional<std::string> {
        std::error_code removeError;
        // Removing a path that is already gone sets no error, so it counts as a success.
        std::filesystem::remove(path, removeError);
        if (removeError) {
            return path.string() + ": " + removeError.message();
        }
        return std::nullopt;
    };
    environment.notificationSettings = readNotificationServer;
    environment.openNotificationSettings = notificationSettingsOpener();
    return environment;
}

PermissionCenter::ToolRunner PermissionCenter::systemRunner() {
    return [](const std::filesystem::path &executable,
              const std::vector<std::string> &arguments) -> std::optional<ProcessRunner::Output> {
        try {
            return ProcessRunner::run(executable, arguments, QDir::tempPath().toStdString(), std::chrono::seconds(15),
                                      {}, std::nullopt, ProcessRunner::defaultOutputLimit);
        } catch (const std::system_error &) {
            return std::nullopt;
        }
    };
}

PermissionCenter::PermissionCenter(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {}

bool PermissionCenter::isRepairAvailable() const {
    return !ownExtensionPath_.empty();
}

bool PermissionCenter::needsExtensionRepair() const {
    // No value means not listed yet, an empty list means no copy was found. With our module at A
    // and copies at A and B, B is stale and the answer is true.
    return registrations_.has_value() && (registrations_->empty() || !staleRegistrations().empty());
}

std::vector<ExtensionRegistration> PermissionCenter::staleRegistrations() const {
    // Without an installed module of our own there is nothing to compare with, so no copy is called stale.
    if (!registrations_ || ownExtensionPath_.empty()) {
        return {};
    }
    return PermissionCommands::staleRegistrations(*registrations_, ownExtensionPath_);
}

QCoro::Task<> PermissionCenter::refresh() {
    KESTRO_ASSERT_MAIN_THREAD();
    QPointer self(this);
    // Both reads start before the first await, so they can run side by side, and the listing is
    // stored without waiting for the notification server. The workers get copies and do not touch
    // this object's members.
    auto status = QtConcurrent::run(environment_.notificationSettings);
    // Futures are named before they are awaited: GCC 12 destroys a temporary inside a co_await expression twice.
    auto listing = QtConcurrent::run([folders = environment_.extensionFolders, name = environment_.moduleFileName,
                                      ownExtension = environment_.ownExtension] {
        return std::pair(ownExtension ? ownExtension() : std::string(),
                         PermissionCommands::listRegistrations(folders, name));
    });
    auto [own, listed] = co_await listing;
    if (!self) {
        co_return;
    }
    // The path and the list are replaced together, because staleness compares one with the other.
    // The first listing always signals, even an empty one, since no value differs from any list.
    if (ownExtensionPath_ != own || registrations_ != listed) {
        ownExtensionPath_ = std::move(own);
        registrations_ = std::move(listed);
        Q_EMIT registrationsChanged();
    }
    const auto read = co_await status;
    if (!self) {
        co_return;
    }
    if (notificationStatus_ != read) {
        notificationStatus_ = read;
        Q_EMIT notificationStatusChanged();
    }
}

// The list is taken by value because the coroutine outlives the call that starts it.
QCoro::Task<> PermissionCenter::repairExtension(std::vector<ExtensionRegistration> approved) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (isRepairing_) {
        co_return;
    }
    QPointer self(this);
    // Set before the first co_await, so a second call made meanwhile returns above without doing
    // anything.
    setRepairing(true);
    // Clearing the old outcome also lets the same failure signal again, as setRepairOutcome() is
    // silent when nothing changes.
    setRepairOutcome(std::nullopt, {});
    co_await refresh();
    if (!self) {
        co_return;
    }
    if (!isRepairAvailable()) {
        setRepairOutcome(Outcome::failed, L10n::string("settings.permissions.repair.message.unregistered"));
        setRepairing(false);
        Log::app().info("Finder extension registration repair: failed");
        co_return;
    }

    std::vector<ExtensionRegistration> stale = staleRegistrations();
    // With B and C approved and B and D stale now, only B is removed: C is no longer stale, and D
    // was not approved.
    std::erase_if(stale, [&approved](const ExtensionRegistration &registration) {
        return std::ranges::none_of(
            approved, [&registration](const ExtensionRegistration &named) { return named.path == registration.path; });
    });
    auto removal =
        QtConcurrent::run([stale = std::move(stale), environment = environment_]() -> std::vector<std::string> {
            std::vector<std::string> failures;
            for (const auto &registration : stale) {
                if (auto reason = environment.remove(registration.path)) {
                    failures.push_back(std::move(*reason));
                }
            }
            // The file manager loads modules once at start; quitting lets its next start load ours. With nothing
            // removed its windows stay open, as nothing would load differently.
            if (failures.size() < stale.size() && !environment.fileManager.empty()) {
                // With three stale copies, two failures still quit the file manager, three do not.
                // The result is ignored, so a failed quit does not fail the repair.
                environment.run(environment.fileManager, {"-q"});
            }
            return failures;
        });
    auto reasons = co_await removal;
    if (!self) {
        co_return;
    }
    co_await refresh();
    if (!self) {
        co_return;
    }
    // Checks every stale copy, not only the approved ones, so one that was left out also makes the
    // repair fail. A copy that could not be removed can add two lines, the remover's reason and
    // this one.
    for (const auto &registration : staleRegistrations()) {
        reasons.push_back(L10n::format("settings.permissions.repair.stillPresent %@", {registration.path}));
    }
    std::string reason;
    for (const auto &line : reasons) {
        reason += (reason.empty() ? "" : "\n") + line;
    }
    const auto outcome = reasons.empty() ? Outcome::succeeded : Outcome::failed;
    // The outcome is set before the flag drops, so a listener to isRepairingChanged already finds
    // it.
    setRepairOutcome(outcome, reason);
    setRepairing(false);
    Log::app().info(std::string("Finder extension registration repair: ") +
                    (outcome == Outcome::succeeded ? "ok" : "failed"));
}

void PermissionCenter::openNotificationSettings() const {
    if (environment_.openNotificationSettings) {
        environment_.openNotificationSettings();
    }
}

void PermissionCenter::setRepairing(bool isRepairing) {
    if (isRepairing_ != isRepairing) {
        isRepairing_ = isRepairing;
        Q_EMIT isRepairingChanged(isRepairing);
    }
}

void PermissionCenter::setRepairOutcome(std::optional<Outcome> outcome, std::string reason) {
    if (repairOutcome_ != outcome || repairFailureReason_ != reason) {
        repairOutcome_ = outcome;
        repairFailureReason_ = std::move(reason);
        Q_EMIT repairOutcomeChanged();
    }
}

} // namespace kestro
