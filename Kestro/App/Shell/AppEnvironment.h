#pragma once

// moc cannot parse the standard library's concepts, and it needs none of these headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "App/Update/UpdateService.h"
#include "Features/Compress/BatchCompressChoice.h"
#include "Features/Compress/CompressSheetFocus.h"
#include "Features/Settings/FeaturedAppsLoader.h"
#include "KestroCore/ActionRequest.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/WorkloadProfile.h"
#include "KestroEngine/CPUMonitor.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroEngine/PerformanceEngine.h"
#include "KestroEngine/SplitPlan.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/CredentialStore.h"
#include "KestroSupport/DistributedNotifications.h"
#include "KestroSupport/Url.h"
#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/Jobs/PostActions.h"
#include "Services/Stores/TaskRecord.h"
#include "Shared/Sheets/ExtractSheetChoice.h"
#endif

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestro {

class ConfigurationPublisher;
class CPUMonitorPresenter;
class FinderConfigStore;
class FinderExtensionStatus;
class IgnoreRuleStore;
class OrderlyShutdown;
class JobCoordinator;
class JobQueue;
class MergedRuns;
class PasswordVaultStore;
class PermissionCenter;
class PostActionRunning;
class RequestInbox;
class ProgressPresenter;
class SettingsStore;
class Trash;
class TaskHistoryStore;
class ToastPresenter;

// The composition root: builds, owns and connects every long-lived service of the program, on the main thread,
// for the whole run. Windows and commands reach the stores and the coordinator through it. Its hooks are
// replaceable: the delegate sets the window hooks at launch, and a caller may replace any of the sheets.
class AppEnvironment : public QObject {
    Q_OBJECT

public:
    using Window = QPointer<QWidget>;

    // How the program runs; a test host and a snapshot run never sample the processor load and never read the
    // machine's file-manager integration.
    enum class Mode { normal, testHost, snapshot };

    // Replacements for the built-in services; every empty one selects the built-in.
    struct Services {
        Mode mode = Mode::normal;
        // Not started: the delegate starts it after launching.
        std::unique_ptr<UpdateService> updateService;
        std::unique_ptr<FileAccessBroker> fileAccess;
        // Without one the vault uses the session's keyring, after moving the old items into the protected one.
        std::shared_ptr<CredentialStore> credentials;
        // Moves the old keyring items into the protected one, on the vault's keyring thread before its own calls
        // there; without one, `Secrets::migrateLegacyItems` when the vault uses the session's keyring.
        std::function<void()> migrateLegacySecrets;
        std::shared_ptr<PostActionRunning> postActions;
        ToastPresenter *toast = nullptr;
        ProgressPresenter *progress = nullptr;
        std::unique_ptr<FeaturedAppsLoader> featuredApps;
        std::function<void(std::vector<Url>)> openArchives;
        // The session bus when it is reachable, else notifications that stay inside the program.
        std::unique_ptr<DistributedNotifications> notifications;
        std::optional<CPUMonitor::Source> cpuSource;
        std::shared_ptr<PerformanceEngine> performance;
        // The last step of quitting, after the jobs have ended; `QCoreApplication::quit` when empty.
        std::function<void()> quitApplication;
    };

    using BatchCompressSheet = std::function<QCoro::Task<std::optional<BatchCompressChoice>>(std::vector<Url>, Window)>;
    using ExtractSheet =
        std::function<QCoro::Task<std::optional<ExtractSheetChoice>>(std::string archiveName, int count, Window)>;
    using SplitSheet =
        std::function<QCoro::Task<std::optional<SplitPlan>>(Url, std::optional<std::int64_t> initialVolume, Window)>;
    using JoinSheet = std::function<QCoro::Task<std::optional<JoinPlan>>(Url firstPart, Window)>;
    using CompressSheet = std::function<QCoro::Task<std::optional<CreateOptions>>(
        std::vector<Url>, std::optional<CompressSheetFocus>, Window)>;
    using RequestHandler = std::function<QCoro::Task<>(ActionRequest)>;
    using RetryTask = std::function<QCoro::Task<bool>(TaskRecord, QWidget *window)>;

    // Never fails and shows nothing: folders that cannot be made are left to the stores, which retry on save.
    AppEnvironment(Url container, Services services, QObject *parent = nullptr);
    // Every service built in.
    explicit AppEnvironment(Url container, QObject *parent = nullptr);
    ~AppEnvironment() override;
    AppEnvironment(const AppEnvironment &) = delete;
    AppEnvironment &operator=(const AppEnvironment &) = delete;

    // Set once and never replaced.
    const Url &container() const { return container_; }
    Mode mode() const { return mode_; }
    DistributedNotifications &notifications() const { return *notifications_; }
    ConfigurationPublisher &publisher() const { return *publisher_; }
    SettingsStore &settings() const { return *settings_; }
    FinderExtensionStatus &extensionStatus() const { return *extensionStatus_; }
    PermissionCenter &permissions() const { return *permissions_; }
    UpdateService &updateService() const { return *updateService_; }
    FileAccessBroker &fileAccess() const { return *fileAccess_; }
    JobQueue &queue() const { return *queue_; }
    JobCoordinator &jobs() const { return *jobs_; }
    FinderConfigStore &finderConfig() const { return *finderConfig_; }
    PerformanceEngine &performance() const { return *performance_; }
    CPUMonitorPresenter &cpuMonitor() const { return *cpuMonitor_; }
    PasswordVaultStore &vault() const { return *vault_; }
    TaskHistoryStore &tasks() const { return *tasks_; }
    IgnoreRuleStore &ignoreRules() const { return *ignoreRules_; }
    FeaturedAppsLoader &featuredApps() const { return *featuredApps_; }
    const FeaturedAppsPolicy &featuredAppsPolicy() const { return featuredAppsPolicy_; }

    // What to do once when the queue drains; assigning an equal value announces nothing.
    const PostActions &queueCompletion() const { return queueCompletion_; }
    void setQueueCompletion(PostActions actions);

    // The window hooks do nothing until the delegate sets them. The Task Center's hook is given the jobs whose rows
    // it selects; none keeps the window's own selection.
    using ShowTaskCenter = std::function<void(const std::vector<Uuid> &)>;
    const ShowTaskCenter &showTaskCenter() const { return showTaskCenter_; }
    void setShowTaskCenter(ShowTaskCenter hook);
    const std::function<void()> &showSettings() const { return showSettings_; }
    void setShowSettings(std::function<void()> hook);
    const std::function<void()> &showFinderOnboarding() const { return showFinderOnboarding_; }
    void setShowFinderOnboarding(std::function<void()> hook);
    const std::function<void(std::vector<Url>)> &openArchives() const { return openArchives_; }
    void setOpenArchives(std::function<void(std::vector<Url>)> hook);

    // Empty sheet hooks mean the built-in sheets.
    const BatchCompressSheet &batchCompressSheet() const { return batchCompressSheet_; }
    void setBatchCompressSheet(BatchCompressSheet hook);
    const ExtractSheet &extractSheet() const { return extractSheet_; }
    void setExtractSheet(ExtractSheet hook);
    const SplitSheet &splitSheet() const { return splitSheet_; }
    void setSplitSheet(SplitSheet hook);
    const JoinSheet &joinSheet() const { return joinSheet_; }
    void setJoinSheet(JoinSheet hook);
    const CompressSheet &compressSheet() const { return compressSheet_; }
    void setCompressSheet(CompressSheet hook);

    // Carries out one claimed request of the file-manager extension. The inbox exists from the first handler on, so
    // requests that come while there is none stay in the requests folder, unclaimed.
    const RequestHandler &requestHandler() const { return requestHandler_; }
    void setRequestHandler(RequestHandler hook);
    RequestInbox *requestInbox() const { return requestInbox_.get(); }

    // Runs a recorded task's inputs again as a new job; while none is set, the Task Center's retry does nothing.
    const RetryTask &retryTask() const { return retryTask_; }
    void setRetryTask(RetryTask hook) { retryTask_ = std::move(hook); }

    // Returns at once; the queue's limit follows the stored performance mode once the background plan is in.
    void applyPerformancePlan();
    // The plan of one job's actual workload, under the stored performance mode.
    QCoro::Task<ExecutionPlan> executionPlan(WorkloadProfile workload);
    // Runs the queue-completion choice once, then clears it.
    void runQueueCompletion();
    // Removes, off the main thread, the staging folders left by runs that no longer run (killed, crashed, the
    // display gone), and settles what they left midway; the user's items it put back or kept beside are told in a
    // notification. Called at launch and after each drain of the request inbox; returns at once.
    void sweepStaleStaging();

    // Ends the program in order: jobs cancelled and ended (children stopped, staging removed, records written),
    // the stores' last change announced, then the application quits. Later calls change nothing.
    void quit();

    // The workload every queue limit is planned for: one large extraction.
    static WorkloadProfile nominalWorkload();

Q_SIGNALS:
    void queueCompletionChanged();
    void showTaskCenterChanged();
    void showSettingsChanged();
    void showFinderOnboardingChanged();
    void openArchivesChanged();
    void batchCompressSheetChanged();
    void extractSheetChanged();
    void splitSheetChanged();
    void joinSheetChanged();
    void compressSheetChanged();
    void requestHandlerChanged();

private:
    void installCoordinatorHooks(std::shared_ptr<PostActionRunning> postActions);
    void tellSwept(const StagingLedger::SweepReport &report) const;
    void flushStores();

    Mode mode_;
    std::unique_ptr<CPUMonitorPresenter> cpuMonitor_;

    PostActions queueCompletion_{};
    // The queue drained while a flow was still open: the completion runs once the coordinator is idle.
    bool queueCompletionWaiting_ = false;
    ShowTaskCenter showTaskCenter_ = [](const std::vector<Uuid> &) {};
    std::function<void()> showSettings_ = [] {};
    std::function<void()> showFinderOnboarding_ = [] {};
    std::function<void(std::vector<Url>)> openArchives_;
    BatchCompressSheet batchCompressSheet_;
    ExtractSheet extractSheet_;
    SplitSheet splitSheet_;
    JoinSheet joinSheet_;
    CompressSheet compressSheet_;
    RequestHandler requestHandler_;
    RetryTask retryTask_;

    Url container_;
    std::unique_ptr<DistributedNotifications> notifications_;
    std::unique_ptr<ConfigurationPublisher> publisher_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<FinderExtensionStatus> extensionStatus_;
    std::unique_ptr<UpdateService> updateService_;
    // Shared with the planning tasks, which may still run when the environment goes.
    std::shared_ptr<PerformanceEngine> performance_;
    std::shared_ptr<CredentialStore> credentials_;
    std::unique_ptr<PasswordVaultStore> vault_;
    std::unique_ptr<TaskHistoryStore> tasks_;
    std::unique_ptr<IgnoreRuleStore> ignoreRules_;
    std::unique_ptr<FeaturedAppsLoader> featuredApps_;
    FeaturedAppsPolicy featuredAppsPolicy_{.offersDownload = true};
    std::unique_ptr<FileAccessBroker> fileAccess_;
    std::unique_ptr<PermissionCenter> permissions_;
    std::unique_ptr<JobQueue> queue_;
    std::unique_ptr<JobCoordinator> jobs_;
    std::unique_ptr<FinderConfigStore> finderConfig_;
    std::unique_ptr<RequestInbox> requestInbox_;
    std::unique_ptr<OrderlyShutdown> shutdown_;
    // Installed for the engine while the environment lives; shared with a sweep that may still run.
    std::shared_ptr<const StagingLedger> stagingLedger_;
    std::shared_ptr<const Trash> trash_;
    // Last, so that it is the first to go: it waits for a running sweep while everything else still stands.
    std::unique_ptr<MergedRuns> sweeps_;
};

} // namespace kestro
