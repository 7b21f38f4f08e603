#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QTest>

#include "App/Shell/JobQuestionWindows.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "KestroTesting/PrivateTrash.h"
#include "ManualFeedbackClock.h"
#include "OneScreenPlacement.h"
#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/RecordingPostActions.h"
#include "Shared/Components/ProgressPresenter.h"
#include "Shared/Components/ToastPresenter.h"
#include "StoreTestSupport.h"

namespace kestro::testing {

// Where the coordinator tests' archive and output folder are said to be; the fake operations never look.
inline const Url archive = Url::fileUrl("/data/in/photos.zip");
inline const Url outputFolder = Url::fileUrl("/data/out", true);

// Grants every path except the refused ones, and records what it was asked and which tokens were stopped.
class FakeBroker : public FileAccessBroker {
public:
    std::vector<std::pair<FileAccessNeed, std::string>> asked;
    std::vector<std::string> stopped;
    std::set<std::string> refused;

    bool isSandboxed() const override { return false; }
    QCoro::Task<std::shared_ptr<FileAccessToken>> ensure(FileAccessNeed need, Url url, QWidget *) override {
        const auto path = url.path();
        asked.emplace_back(need, path);
        if (refused.contains(path)) {
            throw ArchiveError::permissionDenied(path);
        }
        co_return std::make_shared<FileAccessToken>([this, path] { stopped.push_back(path); });
    }
    std::vector<AuthorizedFolder> authorizedFolders() const override { return {}; }
    void revoke(const Uuid &) override {}
    void revokeAll() override {}
};

// Runs a main-thread task to its end through the event loop, as the program would. A task that gives no answer in
// time fails the test (by an exception, which ends the test body) instead of reading an empty value; the task keeps
// what it writes to, so it may still end later. The limit only tells a hang: a busy machine may take many times the
// usual time.
template <typename Value>
Value awaitTask(std::function<QCoro::Task<Value>()> start,
                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    auto value = std::make_shared<std::optional<Value>>();
    spawnOnMain([value, start = std::move(start)]() -> QCoro::Task<> { value->emplace(co_await start()); });
    if (!QTest::qWaitFor([&] { return value->has_value(); }, static_cast<int>(limit.count()))) {
        ADD_FAILURE() << "the task gave no answer";
        throw std::runtime_error("the task gave no answer");
    }
    return std::move(**value);
}

// A coordinator over a real queue, progress presenter, task history and vault, with a fake broker, a recording
// post-action runner and error alerts that answer at once.
struct CoordinatorHarness {
    StoreEnvironment store;
    // Replaced items go here, never to the user's Trash.
    PrivateTrash trash{std::filesystem::path(store.container.path()) / "Trash"};
    InMemoryCredentialStore credentials;
    TaskHistoryStore tasks{store.container, store.publisher};
    PasswordVaultStore vault{store.container, store.publisher, credentials};
    JobQueue queue{1};
    ProgressPresenter progress;
    FakeBroker broker;
    ToastPresenter toast{std::make_shared<ManualFeedbackClock>(), &oneScreenPlacement};
    JobCoordinator coordinator{queue, progress, &toast, broker};
    std::shared_ptr<RecordingPostActions> actions = std::make_shared<RecordingPostActions>();
    std::vector<ArchiveError> errorsShown;
    bool retryAfterError = false;

    // The program's windows answer every question that a test does not answer itself.
    CoordinatorHarness() {
        installJobQuestionWindows(coordinator);
        coordinator.setTasks(&tasks);
        coordinator.setVault(&vault);
        coordinator.setPostActions(actions);
        coordinator.errorPresenter = [this](ArchiveError error, std::optional<Url>, std::optional<Url>,
                                            JobCoordinator::Window) -> QCoro::Task<bool> {
            errorsShown.push_back(std::move(error));
            co_return std::exchange(retryAfterError, false);
        };
    }

    static JobCoordinator::RecordedJob job(std::string name, JobQueue::Work work) {
        JobCoordinator::RecordedJob job;
        job.kind = TaskKind::extract;
        job.name = name;
        job.progressTitle = name;
        job.prepare = [work = std::move(work)](Uuid, JobCoordinator::ProgressHook) -> QCoro::Task<JobQueue::Work> {
            co_return work;
        };
        return job;
    }

    std::optional<JobCoordinator::FrameRun> run(JobCoordinator::RecordedJob job) {
        return awaitTask<std::optional<JobCoordinator::FrameRun>>(
            [&]() { return coordinator.runRecorded(std::move(job)); });
    }

    std::optional<TaskRecord> record(const Uuid &id) const {
        for (const auto &record : tasks.records()) {
            if (record.id == id) {
                return record;
            }
        }
        return std::nullopt;
    }

    // The text of the toast on screen; empty when none.
    QString toastText() const {
        QStringList texts;
        if (toast.toast() != nullptr) {
            for (const auto *label : toast.toast()->findChildren<QLabel *>()) {
                if (!label->text().isEmpty()) {
                    // The toast wraps long texts.
                    texts << QString(label->text()).replace('\n', ' ');
                }
            }
        }
        return texts.join(' ');
    }

    const ProgressPresenter::Entry *entry(const Uuid &id) const {
        for (const auto &entry : progress.entries()) {
            if (entry.id == id) {
                return &entry;
            }
        }
        return nullptr;
    }
};

} // namespace kestro::testing
