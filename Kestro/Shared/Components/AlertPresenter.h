#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "Shared/Components/AlertDescription.h"

namespace kestro {

// Shows alerts. The program uses `MessageBoxAlertPresenter`; tests put in one that answers at once.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert, as a sheet on `window` while it is on screen, else free-standing (`PromptParent`). Answers the
    // index of the chosen button, or none when the alert went away without a choice (its window closed, the program
    // quit).
    virtual QCoro::Task<std::optional<std::size_t>> show(AlertDescription alert, QPointer<QWidget> window) = 0;

    // The presenter that alerts go through; the message box one unless a test set another.
    static AlertPresenter &current();
    // Replaces the presenter; nullptr restores the message box one. Returns the previous replacement.
    static std::shared_ptr<AlertPresenter> replace(std::shared_ptr<AlertPresenter> presenter);
};

} // namespace kestro
