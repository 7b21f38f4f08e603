/*
 * Builds the program's long-lived services in the order they depend on each other and connects
 * them through callbacks. The container's folders, staging ledger and Trash come first, then the
 * notifications and publisher that the stores announce through, then the job queue and its
 * coordinator. Afterwards it steers the work: it derives how many jobs may run at once from the
 * settings and the machine, plans single jobs, and carries out what the user chose for the end of
 * the queue. Windows and sheets are supplied from outside as hooks. Callbacks that can fire late
 * hold the environment in a QPointer and do nothing once it is gone.
 */
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/JobQuestionWindows.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include "App/Inbox/RequestInbox.h"
#include "App/Shell/DefaultArchiveOpener.h"
#include "App/Shell/SweepNotice.h"
#include "App/Update/SelfUpdater.h"
#include "Base/Concurrency/MergedRuns.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/PermissionCenter.h"
#include "Features/Settings/FeaturedAppsLoader.h"
#include "KestroCore/IPCContracts.h"
#include "KestroCore/L10n.h"
#include "KestroCore/PerformancePolicy.h"
#include "KestroEngine/PerformanceEngine.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/AppGroup.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/KeychainCredentialStore.h"
#include "KestroSupport/LegacyKeychainCredentialStore.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/ResilientCredentialStore.h"
#include "KestroSupport/SessionBusNotifications.h"
#include "Services/FileAccess/DirectFileAccess.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Jobs/LivePostActions.h"
#include "Services/Jobs/OrderlyShutdown.h"
#include "Services/Stores/ConfigurationPublisher.h"
#include "Services/Stores/FinderConfigStore.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/Secrets.h"
#include "Services/Stores/SettingsStore.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Shared/Components/ProgressPresenter.h"
#include "Shared/Components/ToastPresenter.h"

namespace kestro {

namespace {

// A test host or a snapshot run reads and changes nothing of the machine's file-manager integration: our module
// counts as not installed, and no extension folder is listed or repaired.
PermissionCenter::Environment privateIntegration() {
    // Starts from the system's values and replaces three of them; the rest stay as on a normal
    // run.
    auto environment = PermissionCenter::Environment::system();
    environment.extensionFolders.clear();
    environment.ownExtension = [] { return std::string(); };
    environment.fileManager.clear();
    return environment;
}

// Only a missing bus is absorbed here; another exception passes on and ends the construction of
// the environment.
std::unique_ptr<DistributedNotifications> sessionNotifications() {
    try {
        return std::make_unique<SessionBusNotifications>();
    } catch (const NotificationBusUnavailable &) {
        // Without a session bus the extension cannot hear us anyway; the program still works on its own.
        Log::app().warning("No session bus: configuration changes are not announced");
        return std::make_unique<InMemoryNotifications>();
    }
}

// Called only when the caller supplied no credential store.
std::shared_ptr<CredentialStore> keyringCredentials() {
    const std::string service(Secrets::service);
    return std::make_shared<ResilientCredentialStore>(
        std::make_shared<KeychainCredentialStore>(service, std::string(AppGroup::identifier)),
        std::make_shared<LegacyKeychainCredentialStore>(service));
}

// A plain function, so the coroutine frame owns what it uses whatever becomes of the hook.
QCoro::Task<ExecutionPlan> planFor(QPointer<AppEnvironment> environment, WorkloadProfile workload) {
    if (!environment) {
        // Never during a run: the environment outlives every job. One stream at a time is always safe.
        co_return ExecutionPlan(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "no environment");
    }
    // The environment is not touched after the await, so it may go away while the plan is being
    // made.
    auto plan = environment->executionPlan(std::move(workload));
    co_return co_await plan;
}

// The handler as it is when the request runs; nothing once the environment is gone.
QCoro::Task<> executeRequest(QPointer<AppEnvironment> environment, ActionRequest request) {
    if (!environment) {
        co_return;
    }
    // A copy that stays in the coroutine frame until the await ends: setting another handler
    // meanwhile does not destroy the one that is running.
    const auto handler = environment->requestHandler();
    if (!handler) {
        co_return;
    }
    auto executed = handler(std::move(request));
    co_await executed;
}

// Replaced items go to the user's Trash; a test host or a snapshot run keeps a Trash of its own in its private
// container, so it never reaches the user's.
std::shared_ptr<const Trash> trashFor(AppEnvironment::Mode mode, const Url &container) {
    if (mode != AppEnvironment::Mode::normal) {
        return std::make_shared<Trash>(std::filesystem::path(container.path()) / "Trash");
    }
    // Without a known data folder the result is null, and no Trash is installed.
    const auto dataFolder = FileSystem::standard().userDataFolder();
    return dataFolder ? std::make_shared<Trash>(*dataFolder / "Trash") : nullptr;
}

} // namespace

// An entry of `services` that is filled replaces the live service; an empty one gets the default.
// Several members keep references to earlier ones, the stores to the publisher and the coordinator
// to the queue, so moving a step up can bind a reference through a null pointer.
AppEnvironment::AppEnvironment(Url container, Services services, QObject *parent)
    : QObject(parent), mode_(services.mode),
      cpuMonitor_(std::make_unique<CPUMonitorPresenter>(services.cpuSource.value_or(&CPUMonitor::systemSource))),
      container_(std::move(container)) {
    try {
        AppGroup::prepareDirectories(container_);
    } catch (const std::exception &) {
        // Each store's writer makes its folder again whenever it saves.
    }
    stagingLedger_ = std::make_shared<StagingLedger>(container_.appendingPathComponent("staging", true));
    // Installed for the whole process and before the queue exists, so it is in place when the
    // first job starts.
    StagingLedger::install(stagingLedger_);
    // Removing a large tree takes a while: it never holds up the shared pool that plans jobs.
    sweeps_ = std::make_unique<MergedRuns>([this, ledger = stagingLedger_] {
        auto report = ledger->sweep();
        // A sweep that removed nothing stays silent. Otherwise the report travels through the
        // event loop, because this code runs on another thread and tellSwept uses the coordinator,
        // which belongs to the main one.
        if (!report.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this, report = std::move(report)] { tellSwept(report); }, Qt::QueuedConnection);
        }
    });
    trash_ = trashFor(mode_, container_);
    Trash::install(trash_);
    notifications_ = services.notifications ? std::move(services.notifications) : sessionNotifications();
    // The publisher sends through the notifications and the stores report to the publisher, so
    // these come before the first store.
    publisher_ = std::make_unique<ConfigurationPublisher>(*notifications_);
    settings_ = std::make_unique<SettingsStore>(container_, *publisher_);
    const bool normal = mode_ == Mode::normal;
    // Outside a normal run the probe says no without looking at the machine.
    extensionStatus_ = std::make_unique<FinderExtensionStatus>(
        normal ? FinderExtensionStatus::defaultProbe() : FinderExtensionStatus::Probe([] { return false; }));
    updateService_ = services.updateService ? std::move(services.updateService) : std::make_unique<SelfUpdater>();
    // The shared engine is not ours to delete: the empty deleter lets it sit in the same
    // shared_ptr as one that was passed in.
    performance_ = services.performance
                       ? std::move(services.performance)
                       : std::shared_ptr<PerformanceEngine>(&PerformanceEngine::shared(), [](auto *) {});
    credentials_ = services.credentials ? std::move(services.credentials) : keyringCredentials();
    vault_ = std::make_unique<PasswordVaultStore>(container_, *publisher_, *credentials_);
    if (!services.migrateLegacySecrets && !services.credentials) {
        services.migrateLegacySecrets = [] { Secrets::migrateLegacyItems(); };
    }
    if (services.migrateLegacySecrets) {
        // A keyring may wait on an unlock prompt: the windows come up meanwhile.
        vault_->runOnKeyringThread(std::move(services.migrateLegacySecrets));
    }
    tasks_ = std::make_unique<TaskHistoryStore>(container_, *publisher_);
    ignoreRules_ = std::make_unique<IgnoreRuleStore>(container_, *publisher_);
    featuredApps_ = services.featuredApps ? std::move(services.featuredApps) : std::make_unique<FeaturedAppsLoader>();
    fileAccess_ = services.fileAccess ? std::move(services.fileAccess) : std::make_unique<DirectFileAccess>();
    permissions_ =
        std::make_unique<PermissionCenter>(normal ? PermissionCenter::Environment::system() : privateIntegration());
    auto *toast = services.toast != nullptr ? services.toast : &ToastPresenter::shared();
    auto &progress = services.progress != nullptr ? *services.progress : ProgressPresenter::shared();
    // One job at a time until the first plan, requested at the end of this constructor, sets the
    // real limit.
    queue_ = std::make_unique<JobQueue>(1);
    jobs_ = std::make_unique<JobCoordinator>(*queue_, progress, toast, *fileAccess_);
    finderConfig_ = std::make_unique<FinderConfigStore>(container_, *publisher_);
    // In force until the shell puts its own opener in through setOpenArchives.
    openArchives_ = services.openArchives ? std::move(services.openArchives) : defaultArchiveOpener();

    QPointer<AppEnvironment> self(this);
    auto quitApplication = services.quitApplication ? std::move(services.quitApplication)
                                                    : std::function<void()>([] { QCoreApplication::quit(); });
    // Quitting goes through this object, which is given the queue to wind down, the last
    // announcement to send and the call that ends the application.
    shutdown_ = std::make_unique<OrderlyShutdown>(
        *queue_,
        [self] {
            if (self) {
                self->flushStores();
            }
        },
        std::move(quitApplication));

    // Comes after the vault, task history, settings and coordinator, which the hooks use.
    installCoordinatorHooks(services.postActions);
    tasks_->setOnQueueDrained([self] {
        if (self) {
            self->runQueueCompletion();
        }
    });
    // The second way to the completion. The queue may drain while a flow is still open;
    // runQueueCompletion then only marks itself as waiting, and this signal takes it up again.
    // Without the test of that mark, becoming idle after any piece of work would carry out the
    // user's choice.
    connect(jobs_.get(), &JobCoordinator::becameIdle, this, [self] {
        spawnOnMain([self]() -> QCoro::Task<> {
            if (self && self->queueCompletionWaiting_ && self->jobs_->isIdle()) {
                self->runQueueCompletion();
            }
            co_return;
        });
    });
    // Planned again at each task start, so a changed performance mode or a busier machine affects
    // the limit without a restart.
    jobs_->taskStarted = [self] {
        if (self) {
            self->applyPerformancePlan();
        }
    };
    // The panel's button shows the jobs the panel shows, so their rows are chosen for Pause and Cancel.
    progress.setOnShowTasks([self, presenter = QPointer<ProgressPresenter>(&progress)] {
        if (self && presenter) {
            std::vector<Uuid> shown;
            std::ranges::transform(presenter->activeEntries(), std::back_inserter(shown),
                                   [](const ProgressPresenter::Entry &entry) { return entry.id; });
            self->showTaskCenter_(shown);
        }
    });
    // The load is sampled only while progress is shown: activity starts and stops the monitor, and
    // its samples go back to the same presenter. A test host or snapshot run leaves the two
    // unconnected.
    if (mode_ == Mode::normal) {
        QPointer<CPUMonitorPresenter> monitor(cpuMonitor_.get());
        progress.setOnActivityChange([monitor](bool active) {
            if (!monitor) {
                return;
            }
            if (active) {
                monitor->start();
            } else {
                monitor->stop();
            }
        });
        QPointer<ProgressPresenter> presenter(&progress);
        cpuMonitor_->setOnSample([presenter](const std::optional<CPULoadSample> &sample) {
            if (presenter) {
                presenter->setCpu(sample);
            }
        });
    }
    applyPerformancePlan();
    Log::app().info("Environment ready (channel: direct)");
}

AppEnvironment::AppEnvironment(Url container, QObject *parent)
    : AppEnvironment(std::move(container), Services{}, parent) {}

// Takes back the process-wide ledger and Trash only if they are still this environment's own. If a
// second environment has installed its own meanwhile, those stay.
AppEnvironment::~AppEnvironment() {
    if (StagingLedger::installed() == stagingLedger_) {
        StagingLedger::install(nullptr);
    }
    if (Trash::installed() == trash_) {
        Trash::install(nullptr);
    }
}

// Reached at a normal launch and after each drain of the request inbox.
void AppEnvironment::sweepStaleStaging() {
    sweeps_->request();
}

void AppEnvironment::tellSwept(const StagingLedger::SweepReport &report) const {
    if (const auto runner = jobs_->postActions()) {
        runner->notify(L10n::string("notification.sweep.title"), sweepNotice(report));
    }
}

// Gives the coordinator what it needs from the rest of the program. The functions read the
// environment when they are called, so a later change of a setting or hook takes effect without
// installing them again.
void AppEnvironment::installCoordinatorHooks(std::shared_ptr<PostActionRunning> postActions) {
    QPointer<AppEnvironment> self(this);
    installJobQuestionWindows(*jobs_);
    jobs_->executionPlan = [self](WorkloadProfile workload) { return planFor(self, std::move(workload)); };
    jobs_->setVault(vault_.get());
    // False once the environment is gone, so stored passwords are then not tried.
    jobs_->vaultAutoTry = [self] { return self && self->settings_->settings().vaultAutoTry; };
    jobs_->setTasks(tasks_.get());
    jobs_->openTaskCenter = [self] {
        if (self) {
            self->showTaskCenter_({});
        }
    };
    if (!postActions) {
        postActions = std::make_shared<LivePostActions>(
            [self] {
                if (self) {
                    // Leads to the orderly shutdown, not straight to the application's quit.
                    self->quit();
                }
            },
            LivePostActions::freedesktop(trash_, [toast = QPointer<ToastDisplay>(jobs_->toast())](
                                                     const std::string &message) {
                // With no toast display, or one already gone, the message is dropped.
                if (toast) {
                    toast->show(QString::fromStdString(message), QStringLiteral("exclamationmark.triangle"), true);
                }
            }));
    }
    jobs_->setPostActions(std::move(postActions));
}

// A made-up job for sizing the queue, where no real one is known yet: one large entry whose
// algorithm cannot use threads. Real jobs are planned by executionPlan from their own workload.
WorkloadProfile AppEnvironment::nominalWorkload() {
    return WorkloadProfile{.kind = WorkloadProfile::Kind::extract,
                           .entryCount = 1,
                           .totalBytes = WorkloadProfile::largeBytes,
                           .format = std::nullopt,
                           .isSolid = false,
                           .algorithmSupportsThreads = false};
}

// Returns at once; the limit changes later, when the sampling is done. The mode is read here, on
// the main thread, and the engine is shared with the worker so that it lives as long as the
// sampling.
void AppEnvironment::applyPerformancePlan() {
    QPointer<JobQueue> queue(queue_.get());
    auto engine = performance_;
    const auto mode = settings_->settings().performanceMode;
    spawnOnMain([queue, engine, mode]() -> QCoro::Task<> {
        // Sampling the machine reads /proc and /sys, so it runs off the main thread.
        auto sampled = QtConcurrent::run([engine] { return engine->hardware(now()); });
        const auto hardware = co_await sampled;
        const auto plan = PerformancePolicy::plan(mode, hardware, nominalWorkload());
        // Tested after the await, since the environment and its queue may have been destroyed
        // during it.
        if (queue) {
            // Capped before the cast: 3,000,000,000 jobs would become 2,147,483,647 and not a
            // wrapped number.
            queue->setConcurrencyLimit(static_cast<int>(std::min<std::int64_t>(plan.concurrentJobs(), INT_MAX)));
        }
    });
}

// The mode and engine are taken before the work moves to a pool thread, and no member is used
// after the await.
QCoro::Task<ExecutionPlan> AppEnvironment::executionPlan(WorkloadProfile workload) {
    const auto mode = settings_->settings().performanceMode;
    auto engine = performance_;
    auto planned = QtConcurrent::run([engine, mode, workload] { return engine->plan(mode, workload); });
    co_return co_await planned;
}

// Called when the task history reports a drained queue and again when the coordinator falls idle.
// What the user chose is carried out once and then forgotten.
void AppEnvironment::runQueueCompletion() {
    // A copy, because the member is reset below while the choice is still being carried out.
    const auto chosen = queueCompletion_;
    // A default PostActions means that nothing was chosen.
    if (chosen == PostActions{}) {
        return;
    }
    // The last record may end while its flow still asks (a password after a failed attempt) or reports, and
    // unrecorded work (a listing, a preview, a drag-out) may still run: the choice waits until nothing is open.
    if (!jobs_->isIdle()) {
        // Leaves the choice in place; the idle handler set up in the constructor comes back for
        // it.
        queueCompletionWaiting_ = true;
        return;
    }
    queueCompletionWaiting_ = false;
    const auto runner = jobs_->postActions();
    // Without a runner the choice is kept, not used up.
    if (!runner) {
        return;
    }
    // Reset before the first action, so that another drain during them finds nothing to do. The
    // change is signalled, which lets a control showing the choice follow.
    setQueueCompletion(PostActions{});
    if (chosen.playSound) {
        runner->playSound();
    }
    if (chosen.notify) {
        runner->notify(L10n::string("app.name"), L10n::string("notification.queueDone"));
    }
    // Through the coordinator, which looks again when the quit is due: a command may start its next flow before.
    if (chosen.quit) {
        jobs_->requestQuit(runner);
    }
}

void AppEnvironment::quit() {
    shutdown_->start();
}

// Posts directly, since an announcement that is still being held back would be lost when the
// process ends.
void AppEnvironment::flushStores() {
    // Every store writes its file at once; only the debounced announcement to the extension may still be pending.
    notifications_->post(IPCContracts::configChangedNotification);
}

void AppEnvironment::setQueueCompletion(PostActions actions) {
    // An unchanged value sends no signal, so a control that writes back what it was just told does
    // not start a loop.
    if (actions == queueCompletion_) {
        return;
    }
    queueCompletion_ = actions;
    Q_EMIT queueCompletionChanged();
}

// As in the hook setters below, the signal follows each assignment, even of the same hook: two
// std::function objects cannot be compared.
void AppEnvironment::setShowTaskCenter(ShowTaskCenter hook) {
    showTaskCenter_ = std::move(hook);
    Q_EMIT showTaskCenterChanged();
}

void AppEnvironment::setShowSettings(std::function<void()> hook) {
    showSettings_ = std::move(hook);
    Q_EMIT showSettingsChanged();
}

void AppEnvironment::setShowFinderOnboarding(std::function<void()> hook) {
    showFinderOnboarding_ = std::move(hook);
    Q_EMIT showFinderOnboardingChanged();
}

void AppEnvironment::setOpenArchives(std::function<void(std::vector<Url>)> hook) {
    openArchives_ = std::move(hook);
    Q_EMIT openArchivesChanged();
}

void AppEnvironment::setBatchCompressSheet(BatchCompressSheet hook) {
    batchCompressSheet_ = std::move(hook);
    Q_EMIT batchCompressSheetChanged();
}

void AppEnvironment::setExtractSheet(ExtractSheet hook) {
    extractSheet_ = std::move(hook);
    Q_EMIT extractSheetChanged();
}

void AppEnvironment::setSplitSheet(SplitSheet hook) {
    splitSheet_ = std::move(hook);
    Q_EMIT splitSheetChanged();
}

void AppEnvironment::setJoinSheet(JoinSheet hook) {
    joinSheet_ = std::move(hook);
    Q_EMIT joinSheetChanged();
}

void AppEnvironment::setCompressSheet(CompressSheet hook) {
    compressSheet_ = std::move(hook);
    Q_EMIT compressSheetChanged();
}

void AppEnvironment::setRequestHandler(RequestHandler hook) {
    requestHandler_ = std::move(hook);
    // The inbox is made once, with the first real handler; until then requestInbox gives null and
    // draining does nothing. A later handler needs no new inbox, because executeRequest looks the
    // current one up for each request. With the handler cleared, a request ends without effect.
    if (requestHandler_ && !requestInbox_) {
        QPointer<AppEnvironment> self(this);
        requestInbox_ = std::make_unique<RequestInbox>(
            container_, [self](ActionRequest request) { return executeRequest(self, std::move(request)); },
            *notifications_);
        // Stale staging is looked for again after the queued requests have been taken.
        connect(requestInbox_.get(), &RequestInbox::drained, this, &AppEnvironment::sweepStaleStaging);
    }
    Q_EMIT requestHandlerChanged();
}

} // namespace kestro
