#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "Features/Permissions/ExtensionRegistration.h"
#include "Features/Permissions/NotificationStatus.h"
#include "KestroSupport/ProcessRunner.h"

namespace kestro {

// The model behind the Permissions page and the onboarding window's repair prompt: lists the copies of our
// file-manager module, removes stale ones, reads whether notifications can be shown and opens the desktop's
// notification settings. State lives on the main thread; file work, tools and bus calls run off it.
class PermissionCenter : public QObject {
    Q_OBJECT

public:
    enum class Outcome { succeeded, failed };

    // Runs one tool to its end; nothing when it could not start. Called off the main thread.
    using ToolRunner = std::function<std::optional<ProcessRunner::Output>(const std::filesystem::path &executable,
                                                                          const std::vector<std::string> &arguments)>;
    // Removes one file; the reason when it could not. Called off the main thread.
    using FileRemover = std::function<std::optional<std::string>(const std::filesystem::path &path)>;
    // Reads the notification status. Called off the main thread.
    using NotificationReader = std::function<NotificationStatus()>;

    struct Environment {
        // The folder the file manager loads from first, then the folders where older copies may lie.
        std::vector<std::filesystem::path> extensionFolders;
        std::string moduleFileName;
        // Finds our own installed module; empty when it is not installed. Asked afresh at every listing, since the
        // module may come or go while the program runs. Called off the main thread.
        std::function<std::string()> ownExtension;
        // The file manager's program, asked to quit so that it loads the module afresh; empty when absent.
        std::filesystem::path fileManager;
        ToolRunner run;
        FileRemover remove;
        NotificationReader notificationSettings;
        // Opens the desktop's notification settings; empty when no settings program is installed.
        std::function<void()> openNotificationSettings;

        static Environment system();
    };

    explicit PermissionCenter(Environment environment, QObject *parent = nullptr);

    const std::optional<std::vector<ExtensionRegistration>> &registrations() const { return registrations_; }
    bool isRepairing() const { return isRepairing_; }
    const std::optional<Outcome> &repairOutcome() const { return repairOutcome_; }
    // Why the last repair failed, for the user; empty after a success.
    const std::string &repairFailureReason() const { return repairFailureReason_; }
    const std::optional<NotificationStatus> &notificationStatus() const { return notificationStatus_; }
    // As found by the last listing.
    const std::string &ownExtensionPath() const { return ownExtensionPath_; }
    // Privacy records have no counterpart on this system.
    bool isResetAvailable() const { return false; }
    // Without our own installed module a repair would only delete copies, so it is not offered.
    bool isRepairAvailable() const;
    bool canOpenNotificationSettings() const { return static_cast<bool>(environment_.openNotificationSettings); }

    // False until the first listing has finished; then true when no copy or a stale copy is found.
    bool needsExtensionRepair() const;
    std::vector<ExtensionRegistration> staleRegistrations() const;

    QCoro::Task<> refresh();
    // Lists afresh, removes those of `approved` that are still stale copies (never another one, such as a copy that
    // appeared since the user was asked) and, only when one was removed, quits the file manager so that its next
    // start loads our module; fails when our module is no longer installed. The caller asks the user about
    // `approved` first, since quitting closes the file manager's windows.
    QCoro::Task<> repairExtension(std::vector<ExtensionRegistration> approved);
    void openNotificationSettings() const;

    static ToolRunner systemRunner();

Q_SIGNALS:
    void registrationsChanged();
    void isRepairingChanged(bool isRepairing);
    void repairOutcomeChanged();
    void notificationStatusChanged();

private:
    void setRepairing(bool isRepairing);
    void setRepairOutcome(std::optional<Outcome> outcome, std::string reason);

    Environment environment_;
    std::string ownExtensionPath_;
    std::optional<std::vector<ExtensionRegistration>> registrations_;
    bool isRepairing_ = false;
    std::optional<Outcome> repairOutcome_;
    std::string repairFailureReason_;
    std::optional<NotificationStatus> notificationStatus_;
};

} // namespace kestro
