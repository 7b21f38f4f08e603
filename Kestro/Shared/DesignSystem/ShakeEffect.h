#pragma once

#include <chrono>

#include <QPointF>

class QWidget;
class QVariantAnimation;

namespace kestro {

// A horizontal shake, as a refused password field gives: the offset runs through three sine periods while `shakes`
// goes from 0 to 1 and is 0 at every whole number.
struct ShakeEffect {
    double shakes = 0;
    double amplitude = 0;

    QPointF offset() const;

    // Shakes the widget once (shakes 0 to 1) around its current position and leaves it where it was. A widget that
    // is already shaking starts again from its resting place.
    static QVariantAnimation *run(QWidget *widget, double amplitude,
                                  std::chrono::milliseconds duration = std::chrono::milliseconds(400));
};

} // namespace kestro
