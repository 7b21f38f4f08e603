#pragma once

#include <chrono>
#include <functional>

#include <QObject>

class QTimer;

namespace kestro {

// Whether our file-manager module is active: installed where the file manager loads it, with the file manager
// present. The system offers no change notice, so the flag is re-read on demand and, while a window that shows it
// is open, at a fixed interval. Main thread only.
class FinderExtensionStatus : public QObject {
    Q_OBJECT

public:
    using Probe = std::function<bool()>;

    // Reads the flag once, without logging.
    explicit FinderExtensionStatus(Probe probe = defaultProbe(), QObject *parent = nullptr);

    bool isEnabled() const { return isEnabled_; }
    bool isPolling() const { return pollTimer_ != nullptr; }
    std::chrono::milliseconds pollInterval() const;

    // Re-reads the flag; a change is stored, announced and logged.
    void refresh();
    // Reads the flag through `probe` from now on, starting with a refresh.
    void setProbe(Probe probe);
    // Refreshes every `interval`, the first time one interval from now; a second start changes nothing.
    void startPolling(std::chrono::milliseconds interval);
    void stopPolling();

    static Probe defaultProbe();

Q_SIGNALS:
    void isEnabledChanged(bool isEnabled);

private:
    Probe probe_;
    bool isEnabled_;
    QTimer *pollTimer_ = nullptr;
};

} // namespace kestro
