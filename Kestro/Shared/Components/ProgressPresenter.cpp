/*
 * Keeps the list of running jobs and mirrors the showable ones into a floating panel. Reports from
 * the job side edit an entry and signal the change. They then refresh an existing panel, start the
 * delay timer when there is none, or drop panel and pending timer together once nothing is left to
 * show. When the timer fires, the list is checked again before a panel is built. Refreshing
 * without a panel does nothing, so setters may do it at any time. Cancel clicks travel the other
 * way, from the panel through a queued call to the handler.
 */
#include "Shared/Components/ProgressPresenter.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Base/Concurrency/MainThread.h"
#include "Shared/Components/HeadsUpWindow.h"
#include "Shared/Components/ProgressPanelView.h"
#include "Shared/Components/WindowDraggableHostingView.h"

namespace kestro {
namespace {

constexpr std::chrono::milliseconds revealDelay{1000};
// Throughput is averaged over at least this span, so bursts of reports do not make the speed jitter.
constexpr std::chrono::milliseconds shortestSampleSpan{500};
// The remaining time is first estimated once this share of the bytes is done; earlier guesses swing too widely.
constexpr double firstEstimateFraction = 0.05;
// Stands in for the usable screen area when the desktop reports no screen at all.
constexpr QSize noScreenArea{1440, 900};

bool isShown(const ProgressPresenter::Entry &entry) {
    return !entry.isWaiting && !entry.isSilent;
}

} // namespace

// The timer is made from the member `clock_`, since the parameter has already been moved from;
// this relies on `clock_` being declared before `revealTimer_`.
ProgressPresenter::ProgressPresenter(std::shared_ptr<FeedbackClock> clock, PlacementSource placement, QObject *parent)
    : ProgressDisplay(parent), clock_(std::move(clock)), placement_(std::move(placement)),
      revealTimer_(clock_->makeTimer([this] { reveal(); })) {}

// Defined here because destroying `panel_` needs the complete window type, which the header only
// forward-declares.
ProgressPresenter::~ProgressPresenter() = default;

ProgressPresenter &ProgressPresenter::shared() {
    KESTRO_ASSERT_MAIN_THREAD();
    static ProgressPresenter *sharedPresenter = nullptr;
    if (sharedPresenter == nullptr) {
        sharedPresenter = new ProgressPresenter();
        // Its panel is a window, which must go before the application object does.
        qAddPostRoutine([] {
            delete sharedPresenter;
            sharedPresenter = nullptr;
        });
    }
    return *sharedPresenter;
}

std::vector<ProgressPresenter::Entry> ProgressPresenter::activeEntries() const {
    std::vector<Entry> active;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(active), isShown);
    return active;
}

void ProgressPresenter::setCpu(std::optional<CPULoadSample> sample) {
    KESTRO_ASSERT_MAIN_THREAD();
    const bool changed = sample != cpu_;
    cpu_ = std::move(sample);
    if (changed) {
        Q_EMIT cpuChanged();
    }
    refresh();
}

void ProgressPresenter::setOnShowTasks(std::function<void()> onShowTasks) {
    onShowTasks_ = std::move(onShowTasks);
    refresh();
}

// No refresh is needed: `cancelLater` reads the handler when the queued call runs, so a panel
// already on screen uses the new one.
void ProgressPresenter::setOnCancel(CancelHandler onCancel) {
    onCancel_ = std::move(onCancel);
}

void ProgressPresenter::setOnActivityChange(ActivityHandler onActivityChange) {
    onActivityChange_ = std::move(onActivityChange);
}

void ProgressPresenter::start(const Uuid &id, const QString &title, const JobProgress &total, bool silent) {
    KESTRO_ASSERT_MAIN_THREAD();
    // Read before the entry is added, as the list is never empty afterwards.
    const bool wasIdle = entries_.empty();
    entries_.push_back(Entry{.id = id, .title = title, .progress = total, .startedAt = now(), .isSilent = silent});
    Q_EMIT entriesChanged();

    if (wasIdle && onActivityChange_) {
        onActivityChange_(true);
    }
    if (!silent) {
        revealOrRefresh();
    } else if (!hasActiveEntries()) {
        // A silent job alone needs no panel, and this also stops a reveal that is still pending.
        hidePanel();
    }
}

void ProgressPresenter::update(const Uuid &id, const JobProgress &progress) {
    KESTRO_ASSERT_MAIN_THREAD();
    Entry *entry = firstEntry(id);
    if (entry == nullptr) {
        return;
    }
    // The copy is compared with the result, speed and remaining time included, so a report that
    // alters nothing emits no signal.
    const Entry before = *entry;
    entry->progress = progress;
    // A paused entry still takes the new byte counts, but measuring it would overwrite the zero
    // speed set by `setPaused`.
    if (!entry->isPaused) {
        measure(*entry);
    }
    if (*entry != before) {
        Q_EMIT entriesChanged();
    }
    refresh();
}

void ProgressPresenter::measure(Entry &entry) {
    const auto time = clock_->now();
    const std::int64_t completed = entry.progress.completedBytes;
    const auto found = lastSample_.find(entry.id);
    if (found == lastSample_.end()) {
        // A job's first report only starts the measurement.
        lastSample_.emplace(entry.id, ThroughputSample{time, completed});
        return;
    }
    const auto span = time - found->second.time;
    // The old sample stays, so the span grows until it is long enough. With reports at 0, 200, 400
    // and 600 ms, the first three leave the speed alone and the last one averages over the whole
    // 600 ms.
    if (span < shortestSampleSpan) {
        return;
    }
    const double seconds = std::chrono::duration<double>(span).count();
    const double speed = static_cast<double>(completed - found->second.completedBytes) / seconds;
    // A completed count that went backwards gives a negative speed, which is reported as zero.
    entry.speedBytesPerSecond = speed >= 0 ? speed : 0;

    const std::int64_t total = entry.progress.totalBytes;
    // With 1000 bytes in total, 40 done is 4% and gives no estimate; 100 done at 50 bytes per
    // second gives 900 / 50 = 18 seconds. An unknown total or a speed of zero leaves the previous
    // estimate as it was.
    if (speed > 0 && total > 0 &&
        std::min(1.0, static_cast<double>(completed) / static_cast<double>(total)) >= firstEstimateFraction) {
        // A job that did more than it expected has nothing left, not a negative time.
        entry.remaining = std::max(0.0, static_cast<double>(total - completed) / speed);
    }
    found->second = ThroughputSample{time, completed};
}

void ProgressPresenter::finish(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    const auto removed = std::erase_if(entries_, [&id](const Entry &entry) { return entry.id == id; });
    lastSample_.erase(id);
    if (removed > 0) {
        Q_EMIT entriesChanged();
    }
    if (hasActiveEntries()) {
        refresh();
    } else {
        hidePanel();
    }
    // Told last, when the entry and the panel are already gone.
    if (entries_.empty() && onActivityChange_) {
        onActivityChange_(false);
    }
}

void ProgressPresenter::setNote(const Uuid &id, std::optional<QString> note) {
    KESTRO_ASSERT_MAIN_THREAD();
    Entry *entry = firstEntry(id);
    if (entry == nullptr) {
        return;
    }
    if (entry->note != note) {
        entry->note = std::move(note);
        Q_EMIT entriesChanged();
    }
    refresh();
}

void ProgressPresenter::setWaiting(const Uuid &id, bool waiting) {
    KESTRO_ASSERT_MAIN_THREAD();
    Entry *entry = firstEntry(id);
    // Repeating the current state ends here, so it neither signals nor touches the timer.
    if (entry == nullptr || entry->isWaiting == waiting) {
        return;
    }
    entry->isWaiting = waiting;
    Q_EMIT entriesChanged();
    if (!waiting) {
        // A panel hidden for the wait comes back after the usual delay.
        revealOrRefresh();
    } else if (hasActiveEntries()) {
        refresh();
    } else {
        hidePanel();
    }
}

void ProgressPresenter::setPaused(const Uuid &id, bool paused) {
    KESTRO_ASSERT_MAIN_THREAD();
    Entry *entry = firstEntry(id);
    if (entry == nullptr || entry->isPaused == paused) {
        return;
    }
    entry->isPaused = paused;
    entry->speedBytesPerSecond = 0;
    entry->remaining.reset();
    // Without this, the time spent paused would count in the next span and drag the speed down.
    lastSample_.erase(id);
    Q_EMIT entriesChanged();
    refresh();
}

QWidget *ProgressPresenter::panel() const {
    return panel_.get();
}

bool ProgressPresenter::isRevealPending() const {
    return revealTimer_->isActive();
}

// The pointer goes into the vector, so it must not be kept across a `start` or `finish`. Of
// several entries with the same id, the oldest is found.
ProgressPresenter::Entry *ProgressPresenter::firstEntry(const Uuid &id) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&id](const Entry &entry) { return entry.id == id; });
    return found == entries_.end() ? nullptr : &*found;
}

bool ProgressPresenter::hasActiveEntries() const {
    return std::any_of(entries_.begin(), entries_.end(), isShown);
}

void ProgressPresenter::refresh() {
    if (!panel_) {
        return;
    }
    ProgressPanelView::Content content;
    content.entries = activeEntries();
    content.cpu = cpu_;
    if (onShowTasks_) {
        content.onShowTasks = onShowTasks_;
    }
    content.onCancel = [self = QPointer(this)](const Uuid &id) {
        if (self) {
            self->cancelLater(id);
        }
    };
    panelView_->setContent(std::move(content));
    // Sized before placing, because the position is computed from the panel's size.
    panel_->adjustSize();
    // Every refresh centres the panel again, on the screen that now holds the pointer.
    place();
}

void ProgressPresenter::revealOrRefresh() {
    if (panel_) {
        refresh();
        return;
    }
    // A running delay is not restarted: with jobs starting at 0 and 600 ms, the panel still
    // appears at 1000 ms.
    if (!revealTimer_->isActive()) {
        revealTimer_->start(revealDelay);
    }
}

void ProgressPresenter::reveal() {
    if (hasActiveEntries()) {
        showPanel();
    }
}

void ProgressPresenter::showPanel() {
    panelView_ = new ProgressPanelView;
    // Not movable by its background: it stays where it is placed.
    panel_ = makeHeadsUpPanel(panelView_);
    // Needs `panel_` to be set already, and fills and places the panel before it becomes visible.
    refresh();
    panel_->show();
}

void ProgressPresenter::hidePanel() {
    revealTimer_->stop();
    panel_.reset();
    // The view was destroyed with the panel that owned it, so the plain pointer is cleared too.
    panelView_ = nullptr;
}

void ProgressPresenter::place() {
    panel_->move(placement_().origin(panel_->size(), noScreenArea));
}

void ProgressPresenter::cancelLater(const Uuid &id) {
    // The button that asked is inside the panel, which the handler may end up hiding: answer after the click.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (onCancel_) {
                onCancel_(id);
            }
        },
        Qt::QueuedConnection);
}

} // namespace kestro
