#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "KestroCore/JobProgress.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// Where the coordinator shows the live progress of its recorded jobs; the program's top installs the progress panel.
// Main thread only.
class ProgressDisplay : public QObject {
    Q_OBJECT

public:
    using CancelHandler = std::function<void(const Uuid &)>;

    using QObject::QObject;

    // Run with an entry's id when the user cancels it; the entry stays until the job is finished.
    virtual void setOnCancel(CancelHandler onCancel) = 0;
    // `title` is already localised; a silent entry is never shown.
    virtual void start(const Uuid &id, const QString &title, const JobProgress &total, bool silent) = 0;
    virtual void update(const Uuid &id, const JobProgress &progress) = 0;
    virtual void finish(const Uuid &id) = 0;
    // An extra sentence under the entry's statistics, already localised.
    virtual void setNote(const Uuid &id, std::optional<QString> note) = 0;
    // A waiting entry asks the user something and is not shown as running.
    virtual void setWaiting(const Uuid &id, bool waiting) = 0;
    // A paused entry says so in place of its speed and remaining time.
    virtual void setPaused(const Uuid &id, bool paused) = 0;
};

} // namespace kestro
