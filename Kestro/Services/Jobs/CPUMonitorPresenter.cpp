/*
 * Samples the CPU load on a timer while running and publishes each reading both as the latest
 * value, with a change signal, and to an optional handler. start() takes a first reading as the
 * baseline and stop() clears the latest value, so no old load stays on show.
 */
#include "Services/Jobs/CPUMonitorPresenter.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include <QLocale>

#include "KestroCore/L10n.h"

namespace kestro {

namespace {
constexpr std::chrono::milliseconds samplingInterval{500};
}

CPUMonitorPresenter::CPUMonitorPresenter(CPUMonitor::Source source, QObject *parent)
    : QObject(parent), monitor_(std::move(source)) {
    // A coarse timer may be off by 5 percent, which would be 25 ms on this interval.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(samplingInterval);
    connect(&timer_, &QTimer::timeout, this, &CPUMonitorPresenter::publishNextSample);
}

void CPUMonitorPresenter::setOnSample(SampleHandler onSample) {
    onSample_ = std::move(onSample);
}

void CPUMonitorPresenter::start() {
    // Starting again while running keeps the baseline and the rhythm of the timer.
    if (timer_.isActive()) {
        return;
    }
    setRunning(true);
    // The first reading after a reset has nothing to compare with; taking it here makes the first published load
    // cover the first interval after the start, never the idle time before it.
    monitor_.reset();
    monitor_.sample();
    timer_.start();
}

void CPUMonitorPresenter::stop() {
    timer_.stop();
    setRunning(false);
    setLatest(std::nullopt);
    // The handler gets the empty sample on every stop, even when nothing was running, whereas the
    // signals fire only on a change.
    if (onSample_) {
        onSample_(std::nullopt);
    }
}

QString CPUMonitorPresenter::summary(const CPULoadSample &sample) {
    const std::string appCores = QLocale().toString(sample.appCores, 'f', 1).toStdString();
    // The average is a fraction, so 0.256 becomes 25.6 and is shown as 26.
    const auto systemPercent = static_cast<std::int64_t>(std::llround(sample.systemAverage() * 100));
    return QString::fromStdString(L10n::format("cpu.summary %@ %lld", {appCores, systemPercent}));
}

void CPUMonitorPresenter::publishNextSample() {
    auto sample = monitor_.sample();
    setLatest(sample);
    // Called on each tick, even when the sample equals the last one and latestChanged stays
    // silent.
    if (onSample_) {
        onSample_(sample);
    }
}

void CPUMonitorPresenter::setLatest(std::optional<CPULoadSample> sample) {
    if (sample == latest_) {
        return;
    }
    latest_ = std::move(sample);
    Q_EMIT latestChanged();
}

void CPUMonitorPresenter::setRunning(bool running) {
    if (running == isRunning_) {
        return;
    }
    // Stored before the signal, so that a slot reading the state sees the new value.
    isRunning_ = running;
    Q_EMIT isRunningChanged();
}

} // namespace kestro
