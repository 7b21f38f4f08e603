#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "KestroEngine/CPUMonitor.h"

namespace kestro {

// The processor load while jobs run, as main-thread state for the progress panel: one reading every half second
// between `start()` and `stop()`, none at all otherwise.
class CPUMonitorPresenter : public QObject {
    Q_OBJECT

public:
    using SampleHandler = std::function<void(const std::optional<CPULoadSample> &)>;

    explicit CPUMonitorPresenter(CPUMonitor::Source source, QObject *parent = nullptr);

    // The last published reading; none while stopped and when the sampler could not read the counters.
    const std::optional<CPULoadSample> &latest() const { return latest_; }
    // Replaces the reading without telling the sample handler; for showing a fixed reading.
    void setLatest(std::optional<CPULoadSample> sample);
    bool isRunning() const { return isRunning_; }

    // Called with every published reading, an unchanged one included, and with none on `stop()`.
    void setOnSample(SampleHandler onSample);

    // Does nothing while already running.
    void start();
    void stop();

    // One line for the panel: the program's cores' worth with one fraction digit in the current locale, and the
    // system's average load in whole percent.
    static QString summary(const CPULoadSample &sample);

Q_SIGNALS:
    void latestChanged();
    void isRunningChanged();

private:
    void publishNextSample();
    void setRunning(bool running);

    CPUMonitor monitor_;
    // Samples are taken on the main thread: one reads a few small /proc files, which is quick enough there.
    QTimer timer_;
    SampleHandler onSample_;
    std::optional<CPULoadSample> latest_;
    bool isRunning_ = false;
};

} // namespace kestro
