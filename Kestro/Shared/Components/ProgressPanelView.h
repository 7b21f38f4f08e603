#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "KestroEngine/CPULoadSample.h"
#include "Shared/Components/ProgressPresenter.h"

class QPushButton;
class QVBoxLayout;

namespace kestro {

class CoreLoadView;
class ProgressEntryView;

// The content of the floating progress panel: one block per shown job, then a footer with the processor load and
// the button that opens the Task Center. Of fixed width, drawn on the fixed dark panel colour.
class ProgressPanelView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        std::vector<ProgressPresenter::Entry> entries;
        std::optional<CPULoadSample> cpu;
        // Without it the panel has no Task Center button.
        std::function<void()> onShowTasks;
        std::function<void(const Uuid &)> onCancel;
    };

    explicit ProgressPanelView(QWidget *parent = nullptr);

    void setContent(Content content);

    // The statistics line of an entry: entries, bytes, then "Paused" or the speed and remaining time, each only when
    // known, joined by " · "; empty when nothing is known.
    static QString stats(const ProgressPresenter::Entry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content content_;
    QVBoxLayout *entriesLayout_;
    std::vector<ProgressEntryView *> entryViews_;
    QWidget *footer_;
    CoreLoadView *load_;
    QPushButton *showTasks_;
};

} // namespace kestro
