#pragma once

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;

namespace kestro {

// Turns SIGTERM and SIGINT (a session ending, Ctrl+C) into one call on the main thread, so that the program quits
// in order rather than dying with jobs half done. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // For a stretch with nothing to finish: SIGTERM and SIGINT end the process at once again, as does one that
    // came before this call and is still waiting for the main thread.
    void endAtOnce();
    // Back to one call on the main thread for each signal.
    void deferToMainThread();

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestro
