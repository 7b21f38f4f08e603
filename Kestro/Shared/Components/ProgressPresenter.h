#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/CPULoadSample.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Uuid.h"
#include "Services/Jobs/ProgressDisplay.h"
#include "Shared/Components/FeedbackClock.h"
#include "Shared/Components/HeadsUpPlacement.h"

namespace kestro {

class ProgressPanelView;
class WindowDraggableHostingView;

// The live progress of every recorded job. It derives each job's throughput and remaining time from its progress
// reports and shows the jobs that are neither silent nor waiting for the user in a floating panel, one second after
// such a job becomes active. The job coordinator is its only writer. Main thread only.
class ProgressPresenter : public ProgressDisplay {
    Q_OBJECT

public:
    struct Entry {
        Uuid id;
        // Already localised and formatted by the caller.
        QString title{};
        JobProgress progress{};
        Date startedAt{};
        std::optional<int> queuePosition{};
        bool isWaiting = false;
        bool isPaused = false;
        // Zero while paused.
        double speedBytesPerSecond = 0;
        // Estimated seconds left; never negative, none while paused.
        std::optional<double> remaining{};
        // Never shown in the panel.
        bool isSilent = false;
        // An extra sentence under the statistics, already localised.
        std::optional<QString> note{};

        bool operator==(const Entry &) const = default;
    };

    using ActivityHandler = std::function<void(bool)>;
    using PlacementSource = std::function<HeadsUpPlacement()>;

    explicit ProgressPresenter(std::shared_ptr<FeedbackClock> clock = FeedbackClock::system(),
                               PlacementSource placement = &HeadsUpPlacement::current, QObject *parent = nullptr);
    ~ProgressPresenter() override;

    // The program's one presenter, made on first use and destroyed with the application object.
    static ProgressPresenter &shared();

    // In start order.
    const std::vector<Entry> &entries() const { return entries_; }
    // The entries the panel shows: neither waiting nor silent.
    std::vector<Entry> activeEntries() const;

    // The latest processor-load sample, shown under the entries; none while sampling is off.
    const std::optional<CPULoadSample> &cpu() const { return cpu_; }
    void setCpu(std::optional<CPULoadSample> sample);

    // The panel's button that opens the Task Center; without a handler there is no button.
    void setOnShowTasks(std::function<void()> onShowTasks);
    // Run with an entry's id by its cancel button; the entry stays until the job is finished.
    void setOnCancel(CancelHandler onCancel) override;
    // Told true when an entry is added to an empty list and false whenever `finish` leaves the list empty.
    void setOnActivityChange(ActivityHandler onActivityChange);

    void start(const Uuid &id, const QString &title, const JobProgress &total, bool silent) override;
    void update(const Uuid &id, const JobProgress &progress) override;
    // Removes every entry with the id; reports the end of activity when none is left, also when none had the id.
    void finish(const Uuid &id) override;
    void setNote(const Uuid &id, std::optional<QString> note) override;
    void setWaiting(const Uuid &id, bool waiting) override;
    // The measurement of speed starts afresh when the entry resumes.
    void setPaused(const Uuid &id, bool paused) override;

    // The floating panel while it is on screen; null while hidden and while its reveal is pending.
    QWidget *panel() const;
    bool isRevealPending() const;

Q_SIGNALS:
    void entriesChanged();
    void cpuChanged();

private:
    struct ThroughputSample {
        FeedbackClock::TimePoint time;
        std::int64_t completedBytes = 0;
    };

    Entry *firstEntry(const Uuid &id);
    bool hasActiveEntries() const;
    void measure(Entry &entry);

    void refresh();
    void revealOrRefresh();
    void reveal();
    void showPanel();
    void hidePanel();
    void place();
    void cancelLater(const Uuid &id);

    std::shared_ptr<FeedbackClock> clock_;
    PlacementSource placement_;
    std::vector<Entry> entries_;
    std::optional<CPULoadSample> cpu_;
    std::function<void()> onShowTasks_;
    CancelHandler onCancel_;
    ActivityHandler onActivityChange_;
    std::unordered_map<Uuid, ThroughputSample> lastSample_;
    std::unique_ptr<FeedbackTimer> revealTimer_;
    std::unique_ptr<WindowDraggableHostingView> panel_;
    // The panel's content; owned by the panel.
    ProgressPanelView *panelView_ = nullptr;
};

} // namespace kestro
