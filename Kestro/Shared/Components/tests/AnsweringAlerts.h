#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Shared/Components/AlertPresenter.h"

namespace kestro::testing {

// Answers every alert at once with `choice` and remembers what it was asked to show, and on which window.
class AnsweringAlerts : public AlertPresenter {
public:
    explicit AnsweringAlerts(std::optional<std::size_t> choice = std::nullopt) : choice(choice) {}

    std::optional<std::size_t> choice;
    std::vector<AlertDescription> shown;
    std::vector<QPointer<QWidget>> windows;

    QCoro::Task<std::optional<std::size_t>> show(AlertDescription alert, QPointer<QWidget> window) override {
        shown.push_back(std::move(alert));
        windows.push_back(window);
        co_return choice;
    }
};

} // namespace kestro::testing
