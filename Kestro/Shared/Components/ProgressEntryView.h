#pragma once

#include <functional>

#include <QWidget>

#include "Shared/Components/ProgressPresenter.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace kestro {

class ElidingLabel;

// One job in the progress panel: its title with a cancel button, the item being processed, a progress bar, the
// statistics line and an optional note, in white on the dark panel.
class ProgressEntryView : public QWidget {
    Q_OBJECT

public:
    explicit ProgressEntryView(QWidget *parent = nullptr);

    void setEntry(const ProgressPresenter::Entry &entry);
    // Run with the entry's id when its cancel button is pressed.
    void setOnCancel(std::function<void(const Uuid &)> onCancel);

private:
    std::optional<Uuid> id_;
    std::function<void(const Uuid &)> onCancel_;
    ElidingLabel *title_;
    QToolButton *cancel_;
    ElidingLabel *detail_;
    QProgressBar *bar_;
    ElidingLabel *stats_;
    QWidget *note_;
    QLabel *noteText_;
};

} // namespace kestro
